// Start-up roads: a usable snapshot or none, the same disks as last time or
// others, and the engine end to end over a real folder tree.
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <future>

#include <nlohmann/json.hpp>

#include "indexing/Snapshot.h"
#include "service/NetworkIndexInfo.h"
#include "service/ServiceFixture.h"

namespace {

class StartupTest : public ServiceTest {
 protected:
  std::string snapshot = dir / "support/index.vtr";
  std::string watchState = dir / "support/watch.json";

  // A snapshot of the given volumes with `entries` entries in all; names
  // f0, f1, ... hang under the first volume's root.
  void writeSnapshot(size_t entries, const std::vector<Volume>& vols) {
    FileIndex ix;
    ASSERT_TRUE(ix.appendVolumeRoots(vols));
    SubtreeBuilder b;
    for (size_t k = vols.size(); k < entries; ++k) b.add(-1, "f" + std::to_string(k), false, 1, 1);
    ASSERT_TRUE(ix.merge(b, 0, 0));
    ASSERT_EQ(ix.count(), entries);
    Snapshot::save(ix, snapshot);
  }
  void writeWatchState(const std::vector<std::string>& volumes) {
    std::ofstream(watchState) << IndexController::WatchState{42, volumes}.encode();
  }
  // Holds the start-up's rescan after it has read the disks.
  std::shared_ptr<std::promise<void>> holdScan() {
    auto release = std::make_shared<std::promise<void>>();
    auto released = release->get_future().share();
    afterScan = [released] { released.wait(); };
    return release;
  }
  void waitForScanEnd() {
    ASSERT_TRUE(loop.runUntil([&] { return scans.load() > 0 && !svc->isScanning(); }, 30));
    svc->syncOnData([] {});
  }
};

}  // namespace

TEST_F(StartupTest, ASnapshotNeedsMoreThan100Entries) {
  writeSnapshot(100, {volumeAt(root)});
  auto release = holdScan();
  svc->start();
  EXPECT_EQ(statuses, std::vector<std::string>{"Индекс устарел — пересобираю: сканирую диск…"});
  EXPECT_EQ(svc->totalCount(), 0);
  release->set_value();
  waitForScanEnd();
  EXPECT_EQ(svc->totalCount(), 7);
}

TEST_F(StartupTest, AUsableSnapshotIsSearchableWhenStartReturns) {
  writeSnapshot(101, {volumeAt(root)});
  auto release = holdScan();
  svc->start();
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.front(), "Загружен индекс. Записей: 101");
  EXPECT_EQ(svc->totalCount(), 101);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(names(find("f57")), std::vector<std::string>{"f57"});
  // No watch state: the disks may have changed.
  ASSERT_TRUE(loop.runUntil([&] { return sawStatus("Обновился список дисков: сканирую диск…"); }, 30));
  EXPECT_EQ(streamStarts.load(), 1);
  EXPECT_TRUE(exists(watchState));
  release->set_value();
  waitForScanEnd();
  EXPECT_TRUE(find("f57").rows.empty());
  EXPECT_EQ(names(find("song")), std::vector<std::string>{"song.mp3"});
}

TEST_F(StartupTest, WithoutASnapshotTheStreamStartsAfterTheFirstScan) {
  auto release = holdScan();
  svc->start();
  EXPECT_EQ(statuses, std::vector<std::string>{"Первичная индексация: сканирую диск…"});
  loop.runFor(0.3);
  EXPECT_EQ(streamStarts.load(), 0);
  release->set_value();
  waitForScanEnd();
  ASSERT_TRUE(eventually([&] { return streamStarts.load() == 1; }));
  // Changes from the stream now reach the index.
  dir.write("tree/docs/after.txt");
  const int before = changes;
  deliver({root + "/docs/after.txt"});
  ASSERT_TRUE(loop.runUntil([&] { return changes > before; }, 30));
  EXPECT_EQ(names(find("after")), std::vector<std::string>{"after.txt"});
}

TEST_F(StartupTest, TheSameDisksCatchUpInTheBackground) {
  dir.write("tree2/other.txt");
  const std::string root2 = dir / "tree2";
  setMounted({volumeAt(root), volumeAt(root2), networkVolumeAt(dir / "share")});
  writeSnapshot(150, {volumeAt(root), volumeAt(root2)});
  // Another order; a network volume counts only with network indexing on.
  writeWatchState({root2, root});
  auto release = holdScan();
  svc->start();
  ASSERT_TRUE(loop.runUntil([&] { return sawStatus("Проверяю изменения с прошлого запуска…"); }, 30));
  EXPECT_EQ(streamStarts.load(), 1);
  // The loaded index answers while the catch-up scan runs.
  EXPECT_EQ(names(find("f120")), std::vector<std::string>{"f120"});
  // A change during the catch-up is kept for the new index.
  dir.write("tree/during.txt");
  const int before = changes;
  deliver({root + "/during.txt"});
  ASSERT_TRUE(loop.runUntil([&] { return changes > before; }, 30));
  release->set_value();
  waitForScanEnd();
  EXPECT_EQ(statuses.back(), "Готово. Записей: " + IndexController::fmt(svc->totalCount()) + ", время: 0 с");
  EXPECT_FALSE(sawStatus("Обновился список дисков: сканирую диск…"));
  EXPECT_TRUE(find("f120").rows.empty());
  EXPECT_EQ(names(find("other")), std::vector<std::string>{"other.txt"});
  EXPECT_EQ(names(find("during")), std::vector<std::string>{"during.txt"});
}

TEST_F(StartupTest, OtherDisksOrAnUnusableWatchStateRescan) {
  const std::string share = dir / "share";
  struct Case {
    std::string watchFile;  // empty: none
    bool network;
  } cases[] = {
      {"", false},
      {"{\"eventId\":1,\"volumes\":[", false},                          // cut off
      {std::string("\x00\x01garbage", 9), false},                     // damaged
      {"[\"" + root + "\"]", false},                                    // another format
      {IndexController::WatchState{1, {root, "/media/gone"}}.encode(), false},
      {IndexController::WatchState{1, {root}}.encode(), true},          // a share mounted since
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.watchFile);
    statuses.clear();
    scans = 0;
    unlink(watchState.c_str());
    restart(snapshot);
    setMounted({volumeAt(root), networkVolumeAt(share)});
    store.set("indexNetworkVolumes", c.network);
    writeSnapshot(101, {volumeAt(root)});
    if (!c.watchFile.empty()) std::ofstream(watchState) << c.watchFile;
    svc->start();
    ASSERT_TRUE(loop.runUntil([&] { return sawStatus("Обновился список дисков: сканирую диск…"); }, 30));
    EXPECT_FALSE(sawStatus("Проверяю изменения с прошлого запуска…"));
    waitForScanEnd();
  }
}

TEST_F(StartupTest, HiddenVolumesOfASnapshotAreDeadButListed) {
  const std::vector<Volume> vols{volumeAt(root), volumeAt("/Volumes/Mivol"), volumeAt("/media/Dunar-backup"),
                                 volumeAt("/media/Kept")};
  writeSnapshot(101, vols);
  auto ix = Snapshot::load(snapshot);
  // One entry on each of the other volumes.
  for (int k = 1; k < 4; ++k) {
    SubtreeBuilder b;
    b.add(-1, "on-" + std::to_string(k), false, 1, 1);
    ASSERT_TRUE(ix->merge(b, static_cast<uint8_t>(k), ix->rootIndices[k]));
  }
  Snapshot::save(*ix, snapshot);
  auto release = holdScan();
  svc->start();
  EXPECT_EQ(svc->volumes().size(), 4u);
  EXPECT_TRUE(find("on-1").rows.empty());
  EXPECT_TRUE(find("on-2").rows.empty());
  EXPECT_EQ(names(find("on-3")), std::vector<std::string>{"on-3"});
  release->set_value();
  waitForScanEnd();
}

TEST_F(StartupTest, NetworkSourcesAndLegacyCountsAreKeptUp) {
  const std::string share = dir / "share";
  setMounted({volumeAt(root), networkVolumeAt(share)});
  store.set("networkVolumeSources", nlohmann::json{{"/old", "nas:/old"}, {"/bad", 5}});
  store.set("networkIndexCounts", nlohmann::json{{"/Volumes/A", 5000}, {"/Volumes/B", 0}});
  store.set("networkScanLimitMinutes", 7);
  writeSnapshot(101, {volumeAt(root)});
  struct stat st{};
  ASSERT_EQ(stat(snapshot.c_str(), &st), 0);
  svc->start();
  // A map holding anything but texts starts afresh.
  EXPECT_EQ(*store.dictionary("networkVolumeSources"), (nlohmann::json{{share, "nas:/export/share"}}));
  auto infos = NetworkIndexInfo::loadAll(store);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos.at("/Volumes/A").records, 5000);
  EXPECT_EQ(infos.at("/Volumes/A").limitMinutes, 7);
  EXPECT_FALSE(infos.at("/Volumes/A").partial);
  EXPECT_EQ(std::chrono::system_clock::to_time_t(infos.at("/Volumes/A").finishedAt), st.st_mtim.tv_sec);
  waitForScanEnd();

  // Next start: converted mounts are skipped; a good sources map is updated.
  store.set("networkVolumeSources", nlohmann::json{{"/old", "nas:/old"}});
  store.set("networkIndexCounts", nlohmann::json{{"/Volumes/A", 9}, {"/Volumes/C", 3}});
  restart(snapshot);
  writeSnapshot(101, {volumeAt(root)});  // the first run's rescan saved a small one
  svc->start();
  infos = NetworkIndexInfo::loadAll(store);
  EXPECT_EQ(infos.at("/Volumes/A").records, 5000);
  EXPECT_EQ(infos.at("/Volumes/C").records, 3);
  EXPECT_EQ(infos.at("/Volumes/C").limitMinutes, 7);
  EXPECT_EQ(*store.dictionary("networkVolumeSources"),
            (nlohmann::json{{"/old", "nas:/old"}, {share, "nas:/export/share"}}));
  waitForScanEnd();

  // A legacy value with any non-integer converts nothing.
  store.remove(NetworkIndexInfo::defaultsKey);
  store.set("networkIndexCounts", nlohmann::json{{"/Volumes/A", 9}, {"/Volumes/C", "3"}});
  restart(snapshot);
  writeSnapshot(101, {volumeAt(root)});
  svc->start();
  EXPECT_TRUE(NetworkIndexInfo::loadAll(store).empty());
  waitForScanEnd();
}

TEST_F(StartupTest, TimedNetworkStepsAfterStart) {
  const std::string share = dir / "share";
  dir.write("share/a.txt");
  dir.write("share/b.txt");
  dir.write("share/c.txt");
  setMounted({volumeAt(root), networkVolumeAt(share)});
  // Network indexing on and a first scan running for longer than 2 s: the
  // 2-second step does nothing, the scan's swap starts the network scans.
  store.set("indexNetworkVolumes", true);
  auto release = holdScan();
  setenv("VNT_SCAN_NETWORK", "", 1);  // empty: nothing
  svc->start();
  unsetenv("VNT_SCAN_NETWORK");
  clock.advance(std::chrono::milliseconds(2500));
  loop.runFor(0.2);
  EXPECT_FALSE(svc->networkState(share));
  release->set_value();
  ASSERT_TRUE(loop.runUntil(
      [&] {
        const auto s = svc->networkState(share);
        return s && s->state == IndexController::VolumeIndexState::ready;
      },
      30));
  loop.runFor(0.5);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Сетевой диск «share»: начинаю сканирование…"), 1);

  // VNT_SCAN_NETWORK scans its mount 1 s after start, network indexing or not.
  store.set("indexNetworkVolumes", false);
  statuses.clear();
  restart(snapshot);
  setenv("VNT_SCAN_NETWORK", share.c_str(), 1);
  svc->start();
  unsetenv("VNT_SCAN_NETWORK");
  clock.advance(std::chrono::milliseconds(999));
  loop.runFor(0.2);
  EXPECT_FALSE(sawStatus("Сетевой диск «share»: начинаю сканирование…"));
  clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(loop.runUntil([&] { return sawStatus("Сетевой диск «share»: начинаю сканирование…"); }, 30));
  waitForScanEnd();
}

TEST_F(StartupTest, TheWholeEngineEndToEnd) {
  // Enough entries for a usable snapshot.
  for (int k = 0; k < 120; ++k) dir.write("tree/bulk/item" + std::to_string(k) + ".dat");
  svc->start();
  waitForScanEnd();
  ASSERT_TRUE(eventually([&] { return streamStarts.load() == 1; }));
  EXPECT_EQ(names(find("item42.dat")), std::vector<std::string>{"item42.dat"});

  // A file created and one deleted, as the stream reports them.
  dir.write("tree/docs/created.txt");
  unlink((root + "/music/song.mp3").c_str());
  const int before = changes;
  deliver({root + "/docs/created.txt", root + "/music/song.mp3"});
  ASSERT_TRUE(loop.runUntil([&] { return changes > before; }, 30));
  EXPECT_EQ(names(find("created")), std::vector<std::string>{"created.txt"});
  EXPECT_TRUE(find("song").rows.empty());
  svc->saveNow();
  ASSERT_TRUE(exists(snapshot));
  ASSERT_TRUE(exists(watchState));
  const auto count = static_cast<int64_t>(svc->currentIndexForTesting()->count());

  // The application stops; a file changes; it starts again from the snapshot.
  dir.write("tree/docs/between.txt");
  statuses.clear();
  scans = 0;
  restart(snapshot);
  auto release = holdScan();
  svc->start();
  EXPECT_EQ(statuses.front(), "Загружен индекс. Записей: " + IndexController::fmt(count));
  EXPECT_EQ(names(find("created")), std::vector<std::string>{"created.txt"});
  EXPECT_EQ(names(find("item42.dat")), std::vector<std::string>{"item42.dat"});
  ASSERT_TRUE(loop.runUntil([&] { return sawStatus("Проверяю изменения с прошлого запуска…"); }, 30));
  EXPECT_TRUE(find("between").rows.empty());
  // The stream runs during the catch-up, over the loaded index's folders.
  dir.write("tree/docs/fresh.txt");
  const int changed = changes;
  deliver({root + "/docs/fresh.txt"});
  ASSERT_TRUE(loop.runUntil([&] { return changes > changed; }, 30));
  const auto fresh = find("fresh");
  ASSERT_EQ(names(fresh), std::vector<std::string>{"fresh.txt"});
  EXPECT_EQ(fresh.rows[0].path, root + "/docs/fresh.txt");
  FilterState folders;
  folders.kind = FileKind::folder;
  EXPECT_EQ(find("docs", folders).rows.size(), 1u);  // found in place, not added again
  release->set_value();
  waitForScanEnd();
  // The catch-up scan brought the change made between the runs, and the
  // deletion that the first run only remembered in memory.
  EXPECT_EQ(names(find("between")), std::vector<std::string>{"between.txt"});
  EXPECT_EQ(names(find("created")), std::vector<std::string>{"created.txt"});
  EXPECT_TRUE(find("song").rows.empty());
}
