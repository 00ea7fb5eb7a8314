/*
 * Tests how TagIndex reads Finder-style tags from one extended attribute holding a property list
 * of strings, how it turns them into lower-case names and colour words, how it matches them
 * through a FileIndex with a per-entry cache, and how applyColor adds or removes a colour. The
 * Tags fixture makes one file and skips the test when its file system refuses user attributes. It
 * clears the shared TagIndex cache before and after each test, so cached tags never carry over.
 * Tests write the attribute raw, then read it back through TagIndex.
 */
#include "index/TagIndex.h"

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdlib>

#include "index/FileIndex.h"
#include "index/QueryFilter.h"
#include "platform/Diary.h"
#include "support/TempDir.h"

namespace {

using Set = std::set<std::string>;
// Raw getxattr and setxattr calls use this name to write or inspect the attribute directly,
// without going through TagIndex.
constexpr const char* kAttr = TagIndex::attributeName;

// Each tag goes between string elements without escaping, so tags passed here must not hold markup
// characters such as angle brackets or ampersands.
std::string xmlPlist(const std::vector<std::string>& tags) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><array>";
  for (const auto& t : tags) s += "<string>" + t + "</string>";
  return s + "</array></plist>";
}

std::string readAttr(const std::string& path) {
  char buf[4096];
  // Gives an empty string when the attribute is absent or longer than the 4096-byte buffer, since
  // getxattr then fails.
  const ssize_t n = getxattr(path.c_str(), kAttr, buf, sizeof buf);
  return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

class Tags : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_ / "a.txt";
    dir_.write("a.txt", "x");
    // A probe attribute shows whether user attributes can be set at all; without them every test
    // in this fixture would fail for reasons unrelated to TagIndex.
    if (setxattr(file_.c_str(), "user.vantrel-probe", "1", 1, 0) != 0) {
      GTEST_SKIP() << "the file system of " << dir_.path() << " keeps no user attributes (errno " << errno << ")";
    }
    // TagIndex::shared() keeps cached results for the process, so each test starts from an empty
    // cache.
    TagIndex::shared().reset();
  }
  void TearDown() override { TagIndex::shared().reset(); }
  void setTags(const std::vector<std::string>& tags) {
    const std::string data = xmlPlist(tags);
    ASSERT_EQ(setxattr(file_.c_str(), kAttr, data.data(), data.size(), 0), 0);
  }

  TempDir dir_;
  std::string file_;
};

TEST_F(Tags, ReadsNamesAndColours) {
  // A colour number follows the name after a newline. "\n4" adds only "blue", "plus\n+2" gives
  // "green", while "zero\n0" and "odd\nabc" keep only their names.
  setTags({"Work", "Красный\n6", "\n4", "zero\n0", "odd\nabc", "plus\n+2"});
  EXPECT_EQ(TagIndex::readTags(file_),
            (Set{"work", "красный", "red", "blue", "zero", "odd", "plus", "green"}));
  EXPECT_EQ(TagIndex::rawTagStrings(file_).size(), 6u);
}

TEST_F(Tags, MalformedOrMissingAttributesReadAsUntagged) {
  EXPECT_TRUE(TagIndex::readTags(file_).empty());
  EXPECT_TRUE(TagIndex::readTags(dir_ / "missing").empty());
  const std::string junk = "not a property list";
  ASSERT_EQ(setxattr(file_.c_str(), kAttr, junk.data(), junk.size(), 0), 0);
  EXPECT_TRUE(TagIndex::readTags(file_).empty());
  const std::string notStrings = "<plist version=\"1.0\"><array><integer>4</integer></array></plist>";
  ASSERT_EQ(setxattr(file_.c_str(), kAttr, notStrings.data(), notStrings.size(), 0), 0);
  EXPECT_TRUE(TagIndex::rawTagStrings(file_).empty());
}

TEST_F(Tags, MatchingThroughTheIndex) {
  FileIndex ix;
  Volume v;
  v.id = v.mount = dir_.path();
  ASSERT_TRUE(ix.appendVolumeRoots({v}));
  SubtreeBuilder b;
  b.add(-1, "a.txt", false, 1, 1);
  ASSERT_TRUE(ix.merge(b, 0, 0));
  ASSERT_EQ(ix.path(1), file_);

  auto& tags = TagIndex::shared();
  EXPECT_FALSE(tags.matches(1, {"any"}, &ix));  // untagged
  setTags({"Project", "Красный\n6"});
  // Entry 1 was cached as untagged by the earlier check, so the newly written attribute stays
  // unseen until the cache is reset.
  EXPECT_FALSE(tags.matches(1, {"red"}, &ix));  // cached as untagged until reset
  tags.reset();
  EXPECT_FALSE(tags.matches(1, {"red"}, nullptr));  // never read, and no index to read it
  // "*" and "any" hold for any entry with at least one tag.
  for (const char* w : {"red", "красный", "*", "any", "project"}) EXPECT_TRUE(tags.matches(1, {w}, &ix)) << w;
  EXPECT_FALSE(tags.matches(1, {"blue"}, &ix));
  // With several words, one matching tag is enough.
  EXPECT_TRUE(tags.matches(1, {"blue", "project"}, &ix));
  EXPECT_EQ(tags.tags(1), (Set{"project", "красный", "red"}));

  // The query operator reaches the same test through the search.
  EXPECT_EQ(ix.search(QueryFilter::parse("tag:Красный"), 10).size(), 1u);
  EXPECT_TRUE(ix.search(QueryFilter::parse("tag:grey"), 10).empty());

  // A colour written or removed through the engine is seen at once.
  ASSERT_TRUE(TagIndex::applyColor(4, file_, true));
  EXPECT_TRUE(tags.matches(1, {"голубой"}, &ix));
  EXPECT_TRUE(tags.matches(1, {"синий"}, &ix));
  ASSERT_TRUE(TagIndex::applyColor(4, file_, false));
  EXPECT_FALSE(tags.matches(1, {"синий"}, &ix));
  EXPECT_EQ(ix.search(QueryFilter::parse("tag:синий"), 10).size(), 0u);
  // A change made elsewhere is seen once its path is reported.
  setTags({"\n4"});
  EXPECT_FALSE(tags.matches(1, {"синий"}, &ix));
  // Forgetting a different path leaves entry 1's cached tags in place; only forgetting the entry's
  // own path makes the next match read the attribute again.
  tags.forget(dir_ / "other.txt");
  EXPECT_FALSE(tags.matches(1, {"синий"}, &ix));
  tags.forget(file_);
  EXPECT_TRUE(tags.matches(1, {"синий"}, &ix));
  EXPECT_EQ(ix.search(QueryFilter::parse("tag:синий"), 10).size(), 1u);
}

TEST_F(Tags, ColourWithoutName) {
  setTags({"\n4"});
  EXPECT_EQ(TagIndex::readTags(file_), (Set{"blue"}));
}

TEST_F(Tags, AddingColours) {
  ASSERT_TRUE(TagIndex::applyColor(6, file_, true));
  EXPECT_EQ(TagIndex::rawTagStrings(file_), (std::vector<std::string>{"Красный\n6"}));
  // A newly created attribute starts with the binary property list header.
  EXPECT_EQ(readAttr(file_).substr(0, 8), "bplist00");  // written as a binary list

  setTags({"Urgent\n6"});
  ASSERT_TRUE(TagIndex::applyColor(6, file_, true));  // already there: nothing written
  // The attribute still holds the exact XML written above, which shows that applyColor skips the
  // write when the colour is already present.
  EXPECT_EQ(readAttr(file_), xmlPlist({"Urgent\n6"}));
  ASSERT_TRUE(TagIndex::applyColor(2, file_, true));
  EXPECT_EQ(TagIndex::rawTagStrings(file_), (std::vector<std::string>{"Urgent\n6", "Зелёный\n2"}));
}

TEST_F(Tags, RemovingColours) {
  EXPECT_TRUE(TagIndex::applyColor(6, file_, false));  // no attribute: nothing to remove
  setTags({"a\n6", "plain", "b\n3", "Красный\n6"});
  ASSERT_TRUE(TagIndex::applyColor(6, file_, false));
  EXPECT_EQ(TagIndex::rawTagStrings(file_), (std::vector<std::string>{"plain", "b\n3"}));
  setTags({"a\n6"});
  ASSERT_TRUE(TagIndex::applyColor(6, file_, false));
  // Removing the only colour tag deletes the whole attribute, so getxattr fails with ENODATA
  // instead of returning an empty list.
  EXPECT_LT(getxattr(file_.c_str(), kAttr, nullptr, 0), 0);
  EXPECT_EQ(errno, ENODATA);
}

TEST(TagWrites, NothingToRemoveWhereNoUserAttributesAreKept) {
  // Neither /proc nor a device file keeps user attributes: clearing their
  // colours has nothing to do and succeeds; adding one fails.
  for (const char* path : {"/proc/version", "/dev/null"}) {
    EXPECT_TRUE(TagIndex::applyColor(6, path, false)) << path;
    EXPECT_FALSE(TagIndex::applyColor(6, path, true)) << path;
  }
  EXPECT_FALSE(TagIndex::applyColor(6, "/no/such/file", false));
}

TEST_F(Tags, UnreadableTagsAreNeverOverwritten) {
  const std::string junk = "bplist00 damaged";
  ASSERT_EQ(setxattr(file_.c_str(), kAttr, junk.data(), junk.size(), 0), 0);
  // When the stored list cannot be parsed, adding and removing both fail, and the damaged value is
  // kept byte for byte.
  EXPECT_FALSE(TagIndex::applyColor(6, file_, true));
  EXPECT_FALSE(TagIndex::applyColor(6, file_, false));
  EXPECT_EQ(readAttr(file_), junk);
}

TEST_F(Tags, FailedWriteIsLogged) {
  Diary::setPathForTesting(dir_ / "app.log");
  EXPECT_FALSE(TagIndex::applyColor(6, dir_ / "missing", true));
  EXPECT_NE(readFile(dir_ / "app.log").find("метка не записалась: файл или папка не найдены"), std::string::npos);
}

TEST(TagNames, Titles) {
  EXPECT_EQ(TagIndex::colorTitle(6), "Красный");
  EXPECT_EQ(TagIndex::colorTitle(1), "Серый");
  for (int c : {0, 8, -1}) EXPECT_EQ(TagIndex::colorTitle(c), "Без метки");
  // Russian and English colour words both map to colour numbers, for example "сиреневый" to 3.
  EXPECT_EQ(TagIndex::colorNames().size(), 19u);
  EXPECT_EQ(TagIndex::colorNames().at("сиреневый"), 3);
  EXPECT_EQ(TagIndex::colorIndexNames().at(7), "orange");
}

}  // namespace
