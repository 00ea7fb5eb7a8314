/*
 * Tests QueryLists, which keeps saved searches and recent queries in a platform::Defaults settings
 * file. It covers JSON decoding, round-trips through the store, reading damaged data, saving under
 * unique names, restoring filter state, and the capped recent list. Each test gets a fresh
 * temporary directory, a store over settings.json in it, and a QueryLists reading and writing that
 * store.
 */
#include "actions/QueryLists.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/Defaults.h"
#include "support/TempDir.h"

namespace {

class QueryListsTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }
  std::string storedSaved() {
    const auto d = store.data("savedSearches");
    return d ? std::string(d->begin(), d->end()) : "<none>";
  }

  // Members are built in declaration order, so the directory exists before the store, and the
  // store before the lists that hold it.
  TempDir dir;
  platform::Defaults store{dir / "settings.json"};
  QueryLists lists{store};
};

}  // namespace

TEST_F(QueryListsTest, DecodingIsAllOrNothing) {
  // Fields in order: name, query, volumeIndex, kind, sizeBucket, dateBucket, matching the JSON
  // keys below.
  SavedSearch full{"Отчёты", "report ext:pdf", 1, "pdf", 2, 3};
  SavedSearch bare{"b", "q", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  // decode returns the whole list or an empty one. A non-integral, out-of-range or mistyped field,
  // a missing name or query, a non-object element, a non-array top level, or broken JSON each
  // yield empty.
  const std::pair<std::string, std::vector<SavedSearch>> cases[] = {
      {R"([{"name":"Отчёты","query":"report ext:pdf","volumeIndex":1,"kind":"pdf","sizeBucket":2,"dateBucket":3}])",
       {full}},
      // Any key order, extra keys ignored, null and missing optional keys not set, integral numbers.
      {R"([{"dateBucket":3.0,"extra":[1],"sizeBucket":2,"kind":"pdf","query":"report ext:pdf","name":"Отчёты",
           "volumeIndex":1},{"query":"q","name":"b","kind":null,"volumeIndex":null}])",
       {full, bare}},
      {R"([])", {}},
      // One bad element spoils the list.
      {R"([{"name":"a","query":"q"},{"name":"b"}])", {}},
      {R"([{"name":"a","query":"q"},{"name":"b","query":7}])", {}},
      {R"([{"name":"a","query":"q","volumeIndex":"1"}])", {}},
      {R"([{"name":"a","query":"q","sizeBucket":1.5}])", {}},
      {R"([{"name":"a","query":"q","dateBucket":true}])", {}},
      {R"([{"name":"a","query":"q","volumeIndex":99999999999}])", {}},
      {R"([{"name":"a","query":"q","kind":3}])", {}},
      {R"([{"name":"a","query":"q"},"b"])", {}},
      {R"({"name":"a","query":"q"})", {}},
      {R"([{"name":"a","query":"q"})", {}},
      {"", {}},
  };
  for (const auto& [json, expected] : cases) EXPECT_EQ(QueryLists::decode(json), expected) << json;
}

TEST_F(QueryListsTest, StoredListRoundTripsAndDamageReadsAsEmpty) {
  EXPECT_TRUE(lists.savedSearches().empty());
  const std::vector<SavedSearch> list = {{"a", "x", 0, "image", std::nullopt, 5}, {"a", "y", {}, {}, {}, {}}};
  lists.setSavedSearches(list);
  // Written keys follow a fixed order, and unset optional fields are left out rather than written
  // as null.
  EXPECT_EQ(storedSaved(), R"([{"name":"a","query":"x","volumeIndex":0,"kind":"image","dateBucket":5},)"
                           R"({"name":"a","query":"y"}])");
  // A second QueryLists over the same store reads the same list, so nothing lives only in the
  // object.
  EXPECT_EQ(QueryLists(store).savedSearches(), list);

  // Text that cannot be encoded stores nothing: the list stays as it was.
  lists.setSavedSearches({{"bad\xff", "x", {}, {}, {}, {}}});
  EXPECT_EQ(lists.savedSearches(), list);

  // A plain string under the key and undecodable bytes both read as an empty list.
  store.set("savedSearches", "not data");
  EXPECT_TRUE(lists.savedSearches().empty());
  store.setData("savedSearches", bytes("{broken"));
  EXPECT_TRUE(lists.savedSearches().empty());

  // A list changed behind the window's back is seen at once.
  store.setData("savedSearches", bytes(R"([{"name":"n","query":"q"}])"));
  // Every read goes back to the store, so outside edits and removal show up at once.
  EXPECT_EQ(lists.savedSearches().size(), 1u);
  store.remove("savedSearches");
  EXPECT_TRUE(lists.savedSearches().empty());

  lists.clearSavedSearches();
  // Clearing writes an empty array rather than removing the key.
  EXPECT_EQ(storedSaved(), "[]");
}

TEST_F(QueryListsTest, SavingNamesRepeatsAndKeepsTheSidebarChoiceWithoutFolder) {
  // A name that is blank after trimming, including a non-breaking space, is refused and nothing is
  // written.
  EXPECT_FALSE(lists.saveSearch(" \t\u00A0 ", {}));
  EXPECT_FALSE(store.contains("savedSearches"));

  FilterState sidebar;
  sidebar.pathPrefix = "/home/u/Docs";
  sidebar.kind = FileKind::pdf;
  sidebar.dateBucket = 2;
  const auto first = lists.saveSearch("  invoice 2024\t", sidebar);
  ASSERT_TRUE(first);
  // The trimmed name becomes both name and query. Kind and date come from the sidebar, while the
  // folder is not stored.
  EXPECT_EQ(*first, (SavedSearch{"invoice 2024", "invoice 2024", std::nullopt, "pdf", std::nullopt, 2}));
  // Names are compared after trimming, so repeats get " (2)", then " (3)".
  EXPECT_EQ(lists.saveSearch("invoice 2024", {})->name, "invoice 2024 (2)");
  EXPECT_EQ(lists.saveSearch("invoice 2024 ", {})->name, "invoice 2024 (3)");
  const auto saved = lists.savedSearches();
  ASSERT_EQ(saved.size(), 3u);
  for (const auto& s : saved) EXPECT_EQ(s.query, "invoice 2024");

  // Applying brings back the kind and date but never a folder.
  FilterState restored = saved[0].filterState();
  EXPECT_EQ(restored.kind, FileKind(FileKind::pdf));
  EXPECT_EQ(restored.dateBucket, 2);
  EXPECT_FALSE(restored.pathPrefix);
  EXPECT_FALSE(saved[1].filterState().isActive());
  // A kind string that matches no FileKind leaves the restored kind empty.
  EXPECT_FALSE((SavedSearch{"n", "q", 1, "spreadsheet", {}, {}}.filterState().kind)) << "a kind that names nothing";
}

TEST_F(QueryListsTest, RecentQueriesKeepTwelveNewestFirst) {
  EXPECT_TRUE(lists.recentQueries().empty());
  std::vector<std::string> thirteen;
  for (int i = 0; i < 13; ++i) thirteen.push_back("q" + std::to_string(i));
  lists.setRecentQueries(thirteen);
  // Storing thirteen keeps the first twelve.
  EXPECT_EQ(lists.recentQueries(), std::vector<std::string>(thirteen.begin(), thirteen.begin() + 12));

  lists.rememberQuery("q5");
  lists.rememberQuery("Q5");
  auto recent = lists.recentQueries();
  ASSERT_EQ(recent.size(), 12u);
  EXPECT_EQ(recent[0], "Q5");
  EXPECT_EQ(recent[1], "q5");
  // rememberQuery puts a query first and drops its earlier copy; the match is case-sensitive, so
  // "Q5" and "q5" both stay.
  EXPECT_EQ(std::count(recent.begin(), recent.end(), "q5"), 1);

  for (const nlohmann::json& bad : {nlohmann::json("q"), nlohmann::json::array({"a", 1}),
                                    nlohmann::json::object({{"a", "b"}})}) {
    // A stored value that is not an array of strings reads as empty.
    store.set("recentQueries", bad);
    EXPECT_TRUE(lists.recentQueries().empty()) << bad.dump();
  }
  lists.clearRecent();
  EXPECT_EQ(store.array("recentQueries"), nlohmann::json::array());

  EXPECT_FALSE(QueryLists::worthRemembering("a"));
  // worthRemembering needs at least two user-perceived characters, not two code points.
  EXPECT_FALSE(QueryLists::worthRemembering("e\u0301"));  // one character, two code points
  EXPECT_TRUE(QueryLists::worthRemembering("ab"));
  EXPECT_TRUE(QueryLists::worthRemembering("日本"));
}
