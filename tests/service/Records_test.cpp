/*
 * Tests for the plain value types that the search service hands to its window, checked with no
 * service running. They cover the folder a result row derives from its path, the positional field
 * order that aggregate initialisation relies on, the sort modes' raw values, titles and order, and
 * how a filter state is set, compared and reset. They also check the empty default answer.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "service/Records.h"
#include "service/SearchResponse.h"

TEST(ResultRow, FolderDropsTheLastComponent) {
  // Trailing and doubled slashes are dropped before the last component is cut, so "/a/b/" gives
  // "/a". The root stays "/", and a bare name has an empty folder.
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b/c.txt", "/a/b"},
      {"/a/b/", "/a"},
      {"/a", "/"},
      {"/", "/"},
      {"//", "/"},
      {"/a//b", "/a"},
      {"file.txt", ""},
      {"", ""},
      {"a/b", "a"},
      {"/media/Disk/file.txt", "/media/Disk"},
      {"/дом/файл\xFF.txt", "/дом"},
  };
  for (const auto& [path, folder] : cases) {
    ResultRow row{.path = path};
    EXPECT_EQ(row.folder(), folder) << "path " << path;
  }
}

TEST(ResultRow, MemberwiseInitialiserKeepsFieldOrder) {
  // This is positional aggregate initialisation, so reordering ResultRow's fields breaks this line
  // first.
  const ResultRow row{7, "c.txt", "/a/c.txt", 42, 1700000000, false, FileKind::document, true, "Диск"};
  EXPECT_EQ(row.idx, 7);
  EXPECT_EQ(row.name, "c.txt");
  EXPECT_EQ(row.path, "/a/c.txt");
  EXPECT_EQ(row.size, 42);
  EXPECT_EQ(row.modified, 1700000000);
  EXPECT_FALSE(row.isDir);
  EXPECT_EQ(row.kind, FileKind::document);
  EXPECT_TRUE(row.isOffline);
  EXPECT_EQ(row.volumeName, "Диск");
  // A row the window builds itself has no index entry and may lack a date.
  const ResultRow recent{.name = "x", .path = "/x"};
  EXPECT_EQ(recent.idx, -1);
  EXPECT_FALSE(recent.modified.has_value());
}

TEST(SortMode, RawValuesTitlesAndOrder) {
  const std::tuple<SortMode, const char*, const char*> expected[] = {
      {SortMode::relevance, "relevance", "По релевантности"},
      {SortMode::name, "name", "По имени"},
      {SortMode::path, "path", "По папке"},
      {SortMode::size, "size", "По размеру"},
      {SortMode::modified, "modified", "По дате"},
      {SortMode::kind, "kind", "По типу"},
  };
  const auto& all = SortMode::allCases();
  // This is an ASSERT and not an EXPECT, so a size mismatch stops the test before expected[i] is
  // read past its end.
  ASSERT_EQ(all.size(), std::size(expected));
  for (size_t i = 0; i < all.size(); ++i) {
    const auto& [mode, raw, title] = expected[i];
    EXPECT_EQ(all[i], mode);
    EXPECT_EQ(mode.rawValue(), raw);
    EXPECT_EQ(mode.title(), title);
    // The lookup must invert rawValue for every case.
    EXPECT_EQ(SortMode::fromRawValue(raw), mode);
  }
  // Building the set needs a std::hash for SortMode. Inserting size a second time must leave six
  // members.
  std::unordered_set<SortMode> set(all.begin(), all.end());
  set.insert(SortMode::size);
  EXPECT_EQ(set.size(), 6u);
}

TEST(SortMode, RawValueMustMatchExactly) {
  for (const char* raw : {"Modified", "date", "", " modified", "modified ", "RELEVANCE", "kind\n"})
    EXPECT_FALSE(SortMode::fromRawValue(raw).has_value()) << "'" << raw << "'";
  // The string_view carries the NUL inside its length of 5, so a lookup that stopped at the NUL
  // would wrongly match "name".
  EXPECT_FALSE(SortMode::fromRawValue(std::string_view("name\0", 5)).has_value());
}

TEST(FilterState, ActiveResetAndEquality) {
  FilterState fresh;
  EXPECT_FALSE(fresh.isActive());

  // Each field alone makes the state active, even when it holds 0 or "".
  std::vector<FilterState> single = {
      FilterState{.volumeIndex = 0}, FilterState{.pathPrefix = ""},
      FilterState{.kind = FileKind::other}, FilterState{.sizeBucket = 0},
      FilterState{.dateBucket = 0}};
  for (size_t i = 0; i < single.size(); ++i) {
    EXPECT_TRUE(single[i].isActive()) << i;
    EXPECT_NE(single[i], fresh) << i;
    for (size_t j = 0; j < single.size(); ++j) {
      if (i != j) {
        EXPECT_NE(single[i], single[j]) << i << " " << j;
      }
    }
    single[i].reset();
    EXPECT_FALSE(single[i].isActive()) << i;
    EXPECT_EQ(single[i], fresh) << i;
  }

  // The order is volumeIndex, pathPrefix, kind, sizeBucket, dateBucket. Each following comparison
  // changes exactly one of them.
  FilterState full{2, "/home/a", FileKind::image, 1, 3};
  EXPECT_EQ(full, (FilterState{2, "/home/a", FileKind::image, 1, 3}));
  EXPECT_NE(full, (FilterState{2, "/home/b", FileKind::image, 1, 3}));
  EXPECT_NE(full, (FilterState{2, "/home/a", std::nullopt, 1, 3}));
  EXPECT_NE(full, (FilterState{2, "/home/a", FileKind::image, 1, 4}));
  full.reset();
  EXPECT_EQ(full, fresh);
}

TEST(SearchResponse, DefaultIsTheEmptyAnswer) {
  const SearchResponse r;
  EXPECT_TRUE(r.rows.empty());
  EXPECT_EQ(r.milliseconds, 0.0);
  EXPECT_EQ(r.facets.total, 0);
  EXPECT_FALSE(r.facets.truncated);
  EXPECT_TRUE(r.facets.kinds.empty());
  EXPECT_TRUE(r.facets.sizeBuckets.empty());
  EXPECT_TRUE(r.facets.dateBuckets.empty());
  EXPECT_TRUE(r.facets.volumes.empty());
  EXPECT_TRUE(r.issues.empty());
  EXPECT_FALSE(r.note.has_value());

  FacetCounts f;
  f.kinds[FileKind::video] = 2;
  f.kinds[FileKind::image] = 1;
  // The kinds map orders by FileKind and not by insertion: video was added first, yet image comes
  // first.
  EXPECT_EQ(f.kinds.begin()->first, FileKind::image);  // stored kind order
  // The order is rows, milliseconds, facets, issues, note.
  const SearchResponse full{{ResultRow{.idx = 1}}, 3.5, f, {"ошибка"}, "заметка"};
  EXPECT_EQ(full.rows.size(), 1u);
  EXPECT_EQ(full.facets.kinds.at(FileKind::video), 2);
  EXPECT_EQ(full.note, "заметка");
}
