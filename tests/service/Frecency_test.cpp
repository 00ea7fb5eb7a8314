#include "service/Frecency.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/Defaults.h"
#include "support/TempDir.h"

namespace {

class FrecencyTest : public ::testing::Test {
 protected:
  void SetUp() override { use(std::make_unique<platform::Defaults>(file())); }
  void TearDown() override { Frecency::setStoreForTesting(nullptr); }

  std::string file() const { return dir / "settings.json"; }
  // Starts over as a new process would: a store read from the file and no
  // counts in memory.
  void restart() { use(std::make_unique<platform::Defaults>(file())); }
  void use(std::unique_ptr<platform::Defaults> d) {
    Frecency::setStoreForTesting(d.get());
    store = std::move(d);
  }
  void openTimes(const std::string& path, int n) {
    for (int i = 0; i < n; ++i) Frecency::registerOpen(path);
  }

  TempDir dir;
  std::unique_ptr<platform::Defaults> store;
};

}  // namespace

TEST_F(FrecencyTest, NothingOpenedYet) {
  EXPECT_EQ(Frecency::boost("/home/u/a.txt"), 0);
  EXPECT_EQ(Frecency::boost(""), 0);
  EXPECT_TRUE(Frecency::recentPaths().empty());
  EXPECT_FALSE(store->contains("recentOpened"));
  EXPECT_FALSE(store->contains("openedPaths"));
}

TEST_F(FrecencyTest, BoostGrowsWithOpensUpToItsCap) {
  const std::pair<int, int32_t> cases[] = {{1, 400}, {3, 1200}, {49, 19600}, {50, 20000}, {53, 20000}};
  for (const auto& [opens, boost] : cases) {
    const std::string path = "/home/u/f" + std::to_string(opens);
    openTimes(path, opens);
    EXPECT_EQ(Frecency::boost(path), boost) << opens << " opens";
  }
  // Exact bytes: no normalisation of case, separators or trailing slashes.
  EXPECT_EQ(Frecency::boost("/home/u/F1"), 0);
  EXPECT_EQ(Frecency::boost("/home/u//f1"), 0);
  EXPECT_EQ(Frecency::boost("/home/u/f1/"), 0);

  // The counts survive a restart.
  restart();
  EXPECT_EQ(Frecency::boost("/home/u/f3"), 1200);
  EXPECT_EQ(store->dictionary("openedPaths")->at("/home/u/f53"), 53);
}

TEST_F(FrecencyTest, RecentListMovesToFrontAndHoldsForty) {
  for (const char* p : {"/a", "/b", "/c"}) Frecency::registerOpen(p);
  Frecency::registerOpen("/a");
  EXPECT_EQ(Frecency::recentPaths(), (std::vector<std::string>{"/a", "/c", "/b"}));

  std::vector<std::string> expected;
  for (int i = 0; i < 41; ++i) {
    const std::string p = "/f" + std::to_string(i);
    Frecency::registerOpen(p);
    expected.insert(expected.begin(), p);
  }
  expected.resize(40);
  EXPECT_EQ(Frecency::recentPaths(), expected);  // /f0 and the older ones fell out

  restart();
  EXPECT_EQ(Frecency::recentPaths(), expected);
  // The list is not checked against the disk: these files never existed.
  EXPECT_EQ(Frecency::recentPaths().front(), "/f40");
}

TEST_F(FrecencyTest, CountTableIsTrimmedToTheHighestCounts) {
  // 1999 paths opened 5 times and one opened once, seeded directly.
  nlohmann::json table = nlohmann::json::object();
  for (int i = 0; i < 1999; ++i) table["/often/" + std::to_string(i)] = 5;
  table["/once/a"] = 1;
  store->set("openedPaths", table);
  restart();

  Frecency::registerOpen("/once/b");  // the 2001st path
  auto stored = store->dictionary("openedPaths");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->size(), 2000u);
  for (int i = 0; i < 1999; ++i) ASSERT_EQ(Frecency::boost("/often/" + std::to_string(i)), 2000) << i;
  // Of two single opens the one just registered stays.
  EXPECT_EQ(Frecency::boost("/once/b"), 400);
  EXPECT_EQ(Frecency::boost("/once/a"), 0);
  EXPECT_FALSE(stored->contains("/once/a"));

  openTimes("/once/b", 5);
  EXPECT_EQ(Frecency::boost("/once/b"), 2400);
  // A new path with one open loses against a table where every count is higher.
  Frecency::registerOpen("/new");
  EXPECT_EQ(Frecency::boost("/new"), 0);
  EXPECT_EQ(Frecency::boost("/once/b"), 2400);
  EXPECT_EQ(store->dictionary("openedPaths")->size(), 2000u);
  EXPECT_EQ(Frecency::recentPaths().front(), "/new");  // the recent list is not trimmed by counts

  restart();
  EXPECT_EQ(Frecency::boost("/once/b"), 2400);
  EXPECT_EQ(Frecency::boost("/often/0"), 2000);
}

TEST_F(FrecencyTest, ABatchRecordsWhatOpeningOneByOneWould) {
  // A nearly full table with ties at the bottom, so the batch crosses the
  // cap several times and each trim must pick the same entry.
  nlohmann::json table = nlohmann::json::object();
  for (int i = 0; i < 1990; ++i) table["/t/" + std::to_string(i)] = 1 + i % 3;
  std::vector<std::string> batch;
  for (int i = 0; i < 30; ++i) batch.push_back("/new/" + std::to_string(i % 17));
  batch.insert(batch.end(), {"/t/5", "/t/3", "/new/2", "/t/5"});
  for (int i = 0; i < 15; ++i) batch.push_back("/late/" + std::to_string(i));

  const auto seeded = [&](const std::string& file) {
    auto d = std::make_unique<platform::Defaults>(file);
    d->set("openedPaths", table);
    d->set("recentOpened", nlohmann::json::array({"/t/3", "/old/a", "/old/b"}));
    return d;
  };
  TempDir other;
  use(seeded(other / "one-by-one.json"));
  for (const auto& p : batch) Frecency::registerOpen(p);
  const auto expectedCounts = store->dictionary("openedPaths");
  const auto expectedRecent = Frecency::recentPaths();

  use(seeded(other / "batch.json"));
  Frecency::registerOpens(batch);
  EXPECT_EQ(store->dictionary("openedPaths"), expectedCounts);
  EXPECT_EQ(Frecency::recentPaths(), expectedRecent);
  EXPECT_EQ(expectedRecent.size(), 36u);  // 34 distinct paths opened, then the two older ones
  EXPECT_EQ(expectedRecent.front(), "/late/14");

  Frecency::registerOpens({});
  EXPECT_EQ(Frecency::recentPaths(), expectedRecent);
}

TEST_F(FrecencyTest, MalformedStoredValuesReadAsNothing) {
  const std::pair<const char*, nlohmann::json> badCounts[] = {
      {"array", nlohmann::json::array({"/a", 3})},
      {"string", "lots"},
      {"text value", {{"/a", 3}, {"/b", "3"}}},
      {"fraction", {{"/a", 3}, {"/b", 1.5}}},
      {"null value", {{"/a", 3}, {"/b", nullptr}}},
      {"too large", {{"/a", 3}, {"/b", 18446744073709551615ull}}},
  };
  const std::pair<const char*, nlohmann::json> badRecent[] = {
      {"dictionary", {{"/a", 1}}},
      {"text", "/a"},
      {"mixed", nlohmann::json::array({"/a", 2})},
      {"nested", nlohmann::json::array({nlohmann::json::array({"/a"})})},
  };
  for (const auto& [what, value] : badCounts) {
    store->set("openedPaths", value);
    restart();
    EXPECT_EQ(Frecency::boost("/a"), 0) << what;
    Frecency::registerOpen("/c");
    // The next registration writes a table of what was counted since.
    EXPECT_EQ(*store->dictionary("openedPaths"), (nlohmann::json{{"/c", 1}})) << what;
  }
  for (const auto& [what, value] : badRecent) {
    store->set("recentOpened", value);
    restart();
    EXPECT_TRUE(Frecency::recentPaths().empty()) << what;
    Frecency::registerOpen("/c");
    EXPECT_EQ(Frecency::recentPaths(), std::vector<std::string>{"/c"}) << what;
  }

  // A count nobody could have written lifts nothing and never lowers a hit.
  store->set("openedPaths", {{"/neg", -7}, {"/zero", 0}, {"/ok", 2}});
  restart();
  EXPECT_EQ(Frecency::boost("/neg"), 0);
  EXPECT_EQ(Frecency::boost("/zero"), 0);
  EXPECT_EQ(Frecency::boost("/ok"), 800);
  Frecency::registerOpen("/zero");
  EXPECT_EQ(Frecency::boost("/zero"), 400);

  // A settings file that is not JSON at all reads as empty.
  TempDir other;
  other.write("settings.json", "{not json");
  use(std::make_unique<platform::Defaults>(other / "settings.json"));
  EXPECT_EQ(Frecency::boost("/ok"), 0);
  EXPECT_TRUE(Frecency::recentPaths().empty());
}

TEST_F(FrecencyTest, ClearForgetsEverything) {
  openTimes("/a", 3);
  Frecency::registerOpen("/b");
  Frecency::clear();
  EXPECT_FALSE(store->contains("recentOpened"));
  EXPECT_FALSE(store->contains("openedPaths"));
  EXPECT_EQ(Frecency::boost("/a"), 0);
  EXPECT_EQ(Frecency::boost("/b"), 0);
  EXPECT_TRUE(Frecency::recentPaths().empty());

  Frecency::registerOpen("/a");
  EXPECT_EQ(Frecency::boost("/a"), 400);
  EXPECT_EQ(Frecency::recentPaths(), std::vector<std::string>{"/a"});
  EXPECT_EQ(*store->dictionary("openedPaths"), (nlohmann::json{{"/a", 1}}));

  // Clearing also holds across a restart.
  Frecency::clear();
  restart();
  EXPECT_EQ(Frecency::boost("/a"), 0);
}

TEST_F(FrecencyTest, PathsThatAreNotValidUtf8SurviveARestart) {
  const std::string odd = "/home/u/\xFF\xFE.txt";
  const std::string repaired = "/home/u/\uFFFD\uFFFD.txt";
  Frecency::registerOpen(odd);
  Frecency::registerOpen(odd);
  Frecency::registerOpen(repaired);  // the look-alike stays a path of its own
  EXPECT_EQ(Frecency::boost(odd), 800);
  restart();
  EXPECT_EQ(Frecency::recentPaths(), (std::vector<std::string>{repaired, odd}));
  EXPECT_EQ(Frecency::boost(odd), 800);
  EXPECT_EQ(Frecency::boost(repaired), 400);
}

TEST_F(FrecencyTest, BoostReadsSafelyWhileOpensAreRegistered) {
  std::atomic<bool> done{false};
  std::atomic<bool> bad{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      int32_t last = 0;
      while (!done.load()) {
        const int32_t b = Frecency::boost("/hot");
        // Counts only grow while nobody clears them.
        if (b < last || b > 20000 || b % 400 != 0) bad = true;
        last = b;
      }
    });
  openTimes("/hot", 60);
  done = true;
  for (auto& r : readers) r.join();
  EXPECT_FALSE(bad.load());
  EXPECT_EQ(Frecency::boost("/hot"), 20000);
}
