/*
 * Checks how NetworkIndexInfo keeps one entry per mount path in a Defaults store under a single
 * key. A later store for the same mount replaces the earlier one, and remove leaves the key in
 * place. Loading skips malformed entries and reads loosely typed fields.
 */
#include "service/NetworkIndexInfo.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/TempDir.h"

namespace {

struct NetworkIndexInfoTest : ::testing::Test {
  TempDir dir;
  platform::Defaults store{dir / "settings.json"};
  // Builds an expected value whose limit is 2 unless given.
  static NetworkIndexInfo info(int64_t records, double finished, bool partial = false, int64_t limit = 2) {
    return {records, NetworkIndexInfo::dateFromSeconds(finished), partial, limit};
  }
};

}  // namespace

TEST_F(NetworkIndexInfoTest, StoreRemoveAndLoadKeepOtherEntries) {
  EXPECT_TRUE(NetworkIndexInfo::loadAll(store).empty());
  NetworkIndexInfo::remove("/Volumes/A", store);
  EXPECT_FALSE(store.contains(NetworkIndexInfo::defaultsKey));  // nothing written

  NetworkIndexInfo::store(info(5, 100.25, true, 3), "/Volumes/A", store);
  NetworkIndexInfo::store(info(7, 200), "/Volumes/B", store);
  // This replaces the first entry for /Volumes/A, so its partial flag and limit of 3 are gone.
  NetworkIndexInfo::store(info(9, 300), "/Volumes/A", store);
  auto all = NetworkIndexInfo::loadAll(store);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all["/Volumes/A"], info(9, 300));
  EXPECT_EQ(all["/Volumes/B"], info(7, 200));
  EXPECT_EQ(store.dictionary(NetworkIndexInfo::defaultsKey)->at("/Volumes/B"),
            (nlohmann::json{{"records", 7}, {"finishedAt", 200.0}, {"partial", false}, {"limitMinutes", 2}}));

  NetworkIndexInfo::remove("/Volumes/B", store);
  NetworkIndexInfo::remove("/Volumes/A", store);
  // Removing the last mount leaves an empty object, not a missing key.
  EXPECT_EQ(*store.dictionary(NetworkIndexInfo::defaultsKey), nlohmann::json::object());  // the key stays
}

TEST_F(NetworkIndexInfoTest, TolerantReading) {
  store.set(NetworkIndexInfo::defaultsKey,
            nlohmann::json{{"/half", {{"records", 12}, {"finishedAt", 0.5}}},
                           {"/real", {{"records", 3.9}, {"finishedAt", true}, {"partial", 0.5}, {"limitMinutes", 4.7}}},
                           {"/noDate", {{"records", 1}}},
                           {"/textCount", {{"records", "12"}, {"finishedAt", 1}}},
                           {"/notDict", 5},
                           {"/oddFlags", {{"records", 1}, {"finishedAt", 1}, {"partial", "yes"}, {"limitMinutes", "5"}}},
                           // Dates no clock holds: no date, not one in 1677.
                           {"/farFuture", {{"records", 1}, {"finishedAt", 1e300}}},
                           {"/farPast", {{"records", 1}, {"finishedAt", -1e300}}},
                           {"/pastTheClock", {{"records", 1}, {"finishedAt", 9.3e9}}}});
  const auto all = NetworkIndexInfo::loadAll(store);
  // Only three of the nine entries load. The others lack a date, have a text count, are not
  // objects, or have a date out of the clock's range.
  ASSERT_EQ(all.size(), 3u);
  // Missing partial and limitMinutes read as false and 0.
  EXPECT_EQ(all.at("/half"), info(12, 0.5, false, 0));
  // 3.9 records and 4.7 minutes truncate to 3 and 4. A true date reads as 1, and a partial of 0.5
  // reads as true.
  EXPECT_EQ(all.at("/real"), info(3, 1, true, 4));
  // Text flags fall back to false and 0, but the entry is kept.
  EXPECT_EQ(all.at("/oddFlags"), info(1, 1, false, 0));
  // Malformed entries stay stored through a store for another mount.
  NetworkIndexInfo::store(info(1, 1), "/other", store);
  const auto dict = *store.dictionary(NetworkIndexInfo::defaultsKey);
  EXPECT_EQ(dict.at("/noDate"), (nlohmann::json{{"records", 1}}));
  EXPECT_EQ(dict.at("/notDict"), 5);

  // A key holding a non-object loads as empty, and the next store still succeeds.
  store.set(NetworkIndexInfo::defaultsKey, "not a dictionary");
  EXPECT_TRUE(NetworkIndexInfo::loadAll(store).empty());
  NetworkIndexInfo::store(info(1, 1), "/fresh", store);
  EXPECT_EQ(NetworkIndexInfo::loadAll(store).size(), 1u);
}
