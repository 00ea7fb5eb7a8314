// The service's network road on an ordinary folder registered as a network
// volume through the discovery seam.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <nlohmann/json.hpp>

#include "indexing/NetworkScan.h"
#include "service/NetworkIndexInfo.h"
#include "service/ServiceFixture.h"

namespace {

using State = IndexController::VolumeIndexState;

class NetworkTest : public ServiceTest {
 protected:
  std::string share = dir / "share";

  void SetUp() override {
    ServiceTest::SetUp();
    dir.write("share/top.txt");
    dir.write("share/sub/inner.txt");
    dir.write("share/other/deep/leaf.txt");
    setMounted({volumeAt(root), networkVolumeAt(share)});
  }
  void TearDown() override {
    Scanner::setNetworkFolderOpenerForTesting(nullptr);
    ServiceTest::TearDown();
  }

  std::optional<State> stateOf(const std::string& mount) {
    const auto st = svc->networkState(mount);
    return st ? std::optional<State>(st->state) : std::nullopt;
  }
  // Looks at pred at least every 50 ms: some of what it watches (the held
  // read) changes on scan threads without a task for the main loop.
  bool waitFor(const std::function<bool()>& pred, double seconds = 30) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!loop.runUntil(pred, 0.05))
      if (std::chrono::steady_clock::now() >= until) return false;
    return true;
  }
  int statusCount(const std::string& text) const {
    return static_cast<int>(std::count(statuses.begin(), statuses.end(), text));
  }

  // Holds the scan's read of one folder until the test lets it go.
  // Set once the scan reached the held folder (its volume is begun by then).
  std::atomic<bool> held{false};
  std::shared_ptr<std::promise<void>> holdFolder(const std::string& path) {
    auto release = std::make_shared<std::promise<void>>();
    auto released = release->get_future().share();
    Scanner::setNetworkFolderOpenerForTesting([this, path, released](const std::string& p) {
      if (p == path) {
        held = true;
        released.wait();
      }
      return ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    });
    return release;
  }
};

}  // namespace

TEST(VolumeIndexState, RawValuesAreTheShownTexts) {
  const std::pair<State, const char*> cases[] = {{State::notIndexed, "сканирование выключено"},
                                                 {State::scanning, "идёт сканирование"},
                                                 {State::ready, "в индексе"},
                                                 {State::unavailable, "нет связи"}};
  for (const auto& [state, text] : cases) {
    EXPECT_EQ(state.rawValue(), text);
    EXPECT_EQ(State::fromRawValue(text), state);
  }
  EXPECT_FALSE(State::fromRawValue("в индексе "));
  EXPECT_FALSE(State::fromRawValue(""));
}

TEST_F(NetworkTest, AShareShowingFewerThanThreeNamesIsUnavailable) {
  rescanAndWait();
  for (int shown : {0, 1, 2}) {
    listMount = [shown](const std::string&) { return std::vector<std::string>(static_cast<size_t>(shown), "x"); };
    const int before = changes;
    svc->scanNetworkVolume(share);
    ASSERT_TRUE(waitFor([&] { return changes > before; }));
    loop.runFor(0.1);
    EXPECT_EQ(changes, before + 1);
    EXPECT_EQ(svc->networkState(share), (IndexController::NetworkState{State::unavailable, 0, std::nullopt}));
  }
  svc->scanNetworkVolume(dir / "not-mounted");
  loop.runFor(0.2);
  EXPECT_FALSE(svc->networkState(dir / "not-mounted"));
  EXPECT_EQ(svc->records(dir / "not-mounted"), 0);
}

TEST_F(NetworkTest, AWholeVolumeScanIsSearchableSavedAndRecorded) {
  rescanAndWait();
  listMount = [](const std::string&) { return std::vector<std::string>{"a", "b", "c"}; };
  svc->scanNetworkVolume(share);
  svc->scanNetworkVolume(share);  // a second request while the first runs
  ASSERT_TRUE(waitFor([&] { return stateOf(share) == State::ready; }));
  loop.runFor(0.3);
  // top.txt, sub, inner.txt, other, deep, leaf.txt
  const auto st = *svc->networkState(share);
  EXPECT_EQ(st.records, 6);
  EXPECT_FALSE(st.startedAt);
  EXPECT_EQ(statusCount("Сетевой диск «share»: начинаю сканирование…"), 1);
  EXPECT_EQ(statuses.back(), "Сетевой диск «share»: сканирование завершено, записей — 6");
  EXPECT_EQ(names(find("leaf")), std::vector<std::string>{"leaf.txt"});
  EXPECT_EQ(svc->records(share), 7);  // with the volume's root
  const auto vols = svc->volumes();
  ASSERT_EQ(vols.size(), 2u);
  EXPECT_EQ(vols[1].mount, share);
  EXPECT_TRUE(vols[1].isAvailable);

  const auto info = NetworkIndexInfo::loadAll(store).at(share);
  EXPECT_EQ(info.records, 6);
  EXPECT_FALSE(info.partial);
  EXPECT_EQ(info.limitMinutes, 2);
  EXPECT_EQ(store.dictionary("networkIndexCounts")->at(share), 6);
  EXPECT_TRUE(exists(dir / "support/index.vtr"));
  EXPECT_TRUE(exists(dir / "support/watch.json"));

  // A file created later on the share is seen through the live index, whose
  // directory map was rebuilt for the share's folders.
  dir.write("share/sub/later.txt");
  svc->refreshPaths({share + "/sub/later.txt"});
  svc->syncOnData([] {});
  const auto later = find("later");
  ASSERT_EQ(later.rows.size(), 1u);
  EXPECT_EQ(later.rows[0].path, share + "/sub/later.txt");
}

TEST_F(NetworkTest, AHangingShareNeverHoldsTheMainThreadOrSearches) {
  rescanAndWait();
  auto release = std::make_shared<std::promise<void>>();
  auto released = release->get_future().share();
  std::atomic<int> listings{0};
  listMount = [released, &listings](const std::string&) {
    ++listings;
    released.wait();  // a hard mount whose server is gone
    return std::vector<std::string>{"a", "b", "c"};
  };
  svc->networkProbeSeconds = 0.3;
  svc->scanNetworkVolume(share);  // returns at once
  EXPECT_EQ(names(find("report")), std::vector<std::string>{"report.txt"});
  ASSERT_TRUE(waitFor([&] { return stateOf(share) == State::unavailable; }));
  // While the listing is stuck, asking again starts no second one.
  svc->setVolumeIndexed(share, true);  // the background loop probes too
  svc->scanNetworkVolume(share);
  loop.runFor(0.5);
  EXPECT_EQ(listings.load(), 1);
  EXPECT_EQ(stateOf(share), State::unavailable);
  EXPECT_EQ(names(find("song")), std::vector<std::string>{"song.mp3"});
  // Once it answers, the share can be scanned.
  release->set_value();
  for (int k = 0; k < 100 && stateOf(share) != State::ready; ++k) {
    svc->scanNetworkVolume(share);
    loop.runFor(0.1);
  }
  EXPECT_EQ(stateOf(share), State::ready);
}

TEST_F(NetworkTest, SwitchingOffDuringAScanRefusesItsNextMerge) {
  rescanAndWait();
  auto release = holdFolder(share + "/sub");
  svc->scanNetworkVolume(share);
  ASSERT_TRUE(waitFor([&] { return stateOf(share) == State::scanning && held.load(); }));
  const auto epoch = svc->indexEpoch();
  svc->setVolumeIndexed(share, false);
  EXPECT_EQ(svc->indexEpoch(), epoch + 1);
  EXPECT_EQ(stateOf(share), State::notIndexed);
  EXPECT_EQ(svc->records(share), 0);  // every entry dead
  release->set_value();
  loop.runFor(0.5);
  svc->drainForTesting();
  EXPECT_EQ(stateOf(share), State::notIndexed);  // set meanwhile: stays
  EXPECT_EQ(statusCount("Сетевой диск «share»: сканирование завершено, записей — 6"), 0);
  EXPECT_TRUE(find("inner").rows.empty());
  EXPECT_TRUE(NetworkIndexInfo::loadAll(store).empty());
  EXPECT_EQ(*store.array("excludedVolumes"), nlohmann::json::array({share}));
  EXPECT_TRUE(exists(dir / "support/index.vtr"));  // saved at the switch

  // Asked directly, a switched-off volume gets a fresh root, but its first
  // merge is refused and its state entry goes.
  Scanner::setNetworkFolderOpenerForTesting(nullptr);
  svc->scanNetworkVolume(share);
  ASSERT_TRUE(waitFor([&] { return !svc->networkState(share); }));
  EXPECT_EQ(svc->records(share), 1);
  EXPECT_TRUE(find("top").rows.empty());

  // Switched on and asked for, as the settings window does.
  svc->setVolumeIndexed(share, true);
  svc->scanNetworkVolume(share);
  ASSERT_TRUE(waitFor([&] { return stateOf(share) == State::ready; }));
  EXPECT_EQ(*store.array("excludedVolumes"), nlohmann::json::array());
  EXPECT_EQ(names(find("inner")), std::vector<std::string>{"inner.txt"});
}

TEST_F(NetworkTest, AShareReadAgainStaysSearchableAndLosesOnlyWhatItNoLongerHolds) {
  rescanAndWait();
  svc->scanNetworkVolume(share);
  ASSERT_TRUE(waitFor([&] { return stateOf(share) == State::ready; }));
  // As at the next start: the catch-up rescan carries the share over as
  // unavailable, and the network loop reads it again.
  rescanAndWait();
  ASSERT_EQ(svc->volumes().size(), 2u);
  EXPECT_FALSE(svc->volumes()[1].isAvailable);
  ::unlink((share + "/top.txt").c_str());
  dir.write("share/sub/fresh.txt");
  auto release = holdFolder(share + "/other/deep");
  svc->startNetworkScanIfNeeded();
  ASSERT_TRUE(waitFor([&] { return held.load(); }));
  // Mid-scan every item of the last scan is found, each once; the file
  // gone from the share too, until the scan has finished.
  for (const char* word : {"top", "inner", "leaf", "deep", "other"})
    EXPECT_EQ(find(word).rows.size(), 1u) << word;
  release->set_value();
  ASSERT_TRUE(waitFor([&] { return stateOf(share) == State::ready; }));
  EXPECT_TRUE(find("top").rows.empty());
  for (const char* word : {"inner", "leaf", "deep", "other", "fresh", "sub"})
    EXPECT_EQ(find(word).rows.size(), 1u) << word;
  EXPECT_EQ(svc->records(share), 7);  // root, sub, inner, fresh, other, deep, leaf
}

// The old copies a share's new scan leaves behind, and the entries of a
// share switched off, count towards reclaiming like any deleted file's.
TEST_F(NetworkTest, DeadEntriesOfAShareReadAgainOrSwitchedOffAreReclaimed) {
  rescanAndWait();
  listMount = [](const std::string&) { return std::vector<std::string>{"a", "b", "c"}; };
  // Above the dead roots a reclaimed index keeps.
  svc->reclaimFloor = 3;
  svc->reclaimShare = 0;
  std::atomic<int> reclaims{0};
  reclaim = [&](const FileIndex& copy) {
    ++reclaims;
    return copy.withoutDead();
  };
  const std::string finished = "Сетевой диск «share»: сканирование завершено, записей — 6";
  auto scanShare = [&] {
    const int before = statusCount(finished);
    svc->scanNetworkVolume(share);
    return waitFor([&] { return statusCount(finished) > before; });
  };
  auto deadNow = [&] {
    size_t dead = 0;
    svc->syncOnData([&] { dead = svc->currentIndexForTesting()->deadCount(); });
    return dead;
  };
  // Reclaiming is looked at after each batch of changes: batches that
  // change nothing, until the n-th reclaim has begun.
  auto batchesUntilReclaim = [&](int n) {
    for (int k = 0; k < 20 && reclaims < n; ++k) {
      bool applied = false;
      svc->refreshPaths({root + "/docs/report.txt"}, [&] { applied = true; });
      loop.runUntil([&] { return applied; }, 10);
      eventually([&] { return reclaims >= n; }, 0.25);
    }
  };

  ASSERT_TRUE(scanShare());
  ASSERT_TRUE(scanShare());
  ASSERT_EQ(deadNow(), 7u);  // the share's first root and what lay below it
  batchesUntilReclaim(1);
  EXPECT_EQ(reclaims, 1);
  // Roots stay, dead or not.
  EXPECT_TRUE(eventually([&] { return deadNow() == 1; }, 5));
  EXPECT_EQ(names(find("leaf")), std::vector<std::string>{"leaf.txt"});

  svc->setVolumeIndexed(share, false);
  ASSERT_EQ(deadNow(), 8u);
  batchesUntilReclaim(2);
  EXPECT_EQ(reclaims, 2);
  EXPECT_TRUE(eventually([&] { return deadNow() == 2; }, 5));
  EXPECT_TRUE(find("leaf").rows.empty());
  EXPECT_EQ(names(find("report")), std::vector<std::string>{"report.txt"});
}

TEST_F(NetworkTest, ARescanSwapEndsARunningNetworkScan) {
  rescanAndWait();
  auto release = holdFolder(share + "/sub");
  svc->scanNetworkVolume(share);
  // Held: the scan has begun its volume under the current epoch, which the
  // swap then ends.
  ASSERT_TRUE(waitFor([&] { return stateOf(share) == State::scanning && held.load(); }));
  rescanAndWait();
  release->set_value();
  ASSERT_TRUE(waitFor([&] { return !svc->networkState(share); }));
  EXPECT_TRUE(NetworkIndexInfo::loadAll(store).empty());
}

// The time limit is read in 64 bits and used as read: a limit far beyond any
// scan's length neither ends the scan early nor shrinks to a short one.
TEST_F(NetworkTest, AHugeTimeLimitIsNoLimit) {
  rescanAndWait();
  for (const int64_t minutes : {int64_t{2147483647}, int64_t{1} << 32 | 1, int64_t{1} << 40}) {
    SCOPED_TRACE(minutes);
    store.set("networkScanLimitMinutes", minutes);
    svc->scanNetworkVolume(share);
    ASSERT_TRUE(waitFor([&] {
      const auto all = NetworkIndexInfo::loadAll(store);
      return stateOf(share) == State::ready && all.count(share) && all.at(share).limitMinutes == minutes;
    }));
    const auto info = NetworkIndexInfo::loadAll(store).at(share);
    EXPECT_EQ(info.records, 6);
    EXPECT_FALSE(info.partial);
  }
}

TEST_F(NetworkTest, ASelectionRunsWithoutTimeLimitAndUnreadableFoldersAreNamed) {
  rescanAndWait();
  store.set("networkScanLimitMinutes", 5);
  Scanner::setSelectedPaths({share + "/other/deep", share + "/sub"}, share);
  Scanner::setNetworkFolderOpenerForTesting([this](const std::string& p) {
    return p == share + "/sub" ? -1 : ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  });
  svc->scanNetworkVolume(share);
  ASSERT_TRUE(waitFor([&] { return stateOf(share) == State::ready; }));
  loop.runFor(0.2);
  // other (ancestor), deep, leaf.txt, sub (unreadable: its own entry only)
  EXPECT_EQ(statuses.back(),
            "Сетевой диск «share»: сканирование завершено, записей — 4, не удалось прочитать папок — 1");
  EXPECT_TRUE(find("top").rows.empty());
  EXPECT_EQ(names(find("leaf")), std::vector<std::string>{"leaf.txt"});
  const auto info = NetworkIndexInfo::loadAll(store).at(share);
  EXPECT_EQ(info.limitMinutes, 5);
  EXPECT_FALSE(info.partial);
}

TEST_F(NetworkTest, TheVolumeWatchScansNewSharesOnlyWhileNetworkIndexingIsOn) {
  svc->volumeWatchInterval = 0.1;
  // One tick of the watch: its time passes and the main loop takes its step.
  const auto tick = [&] {
    clock.advance(std::chrono::milliseconds(100));
    loop.runFor(0.02);
  };
  svc->start();  // no snapshot: a first scan, then the watch's ticks
  ASSERT_TRUE(waitFor([&] { return !svc->isScanning(); }));
  for (int k = 0; k < 5; ++k) tick();
  EXPECT_FALSE(svc->networkState(share));
  store.set("indexNetworkVolumes", true);
  ASSERT_TRUE(waitFor([&] {
    tick();
    return stateOf(share) == State::ready;
  }));
  // Indexed and available now: later ticks start nothing.
  const auto count = statusCount("Сетевой диск «share»: начинаю сканирование…");
  for (int k = 0; k < 5; ++k) tick();
  EXPECT_EQ(statusCount("Сетевой диск «share»: начинаю сканирование…"), count);
}

TEST_F(NetworkTest, RescansAtTheVolumeLimitForgetTheLongestUnmounted) {
  rescanAndWait();
  // 254 volumes that were offline already, in the order they went offline
  // (latest first), and one more that was mounted until now.
  auto ix = std::make_shared<FileIndex>(*svc->currentIndexForTesting());
  auto addVolume = [&](const std::string& mount, bool available) {
    Volume v = volumeAt(mount);
    v.isAvailable = available;
    const int k = *ix->beginVolumeScan(v);
    SubtreeBuilder b;
    b.add(-1, "file-of-" + v.name, false, 1, 1);
    ASSERT_TRUE(ix->merge(b, static_cast<uint8_t>(k), ix->rootIndices[k]));
  };
  addVolume("/media/justGone", true);
  for (int n = 0; n < 254; ++n) addVolume("/media/old" + std::to_string(n), false);
  ASSERT_EQ(ix->volumes.size(), 256u);
  svc->install(ix);
  // A new disk is mounted: 257 would be needed.
  dir.write("usb/stick.txt");
  setMounted({volumeAt(root), volumeAt(dir / "usb"), networkVolumeAt(share)});
  rescanAndWait();
  const auto vols = svc->volumes();
  ASSERT_EQ(vols.size(), 256u);
  EXPECT_EQ(vols[1].mount, dir / "usb");
  EXPECT_EQ(vols[2].mount, "/media/justGone");  // the latest unmounted first
  EXPECT_FALSE(vols[2].isAvailable);
  EXPECT_EQ(vols[3].mount, "/media/old0");
  EXPECT_EQ(vols.back().mount, "/media/old252");
  EXPECT_TRUE(find("file-of-old253").rows.empty());  // forgotten with its entries
  EXPECT_EQ(names(find("file-of-old252")), std::vector<std::string>{"file-of-old252"});
  EXPECT_EQ(names(find("stick")), std::vector<std::string>{"stick.txt"});
  // The next rescan keeps the same order.
  rescanAndWait();
  EXPECT_EQ(svc->volumes(), vols);
  // A network scan needs a volume number the index cannot give: refused
  // before reading, its state entry removed.
  svc->scanNetworkVolume(share);
  ASSERT_TRUE(waitFor([&] { return statusCount("Сетевой диск «share»: начинаю сканирование…") == 1; }));
  EXPECT_TRUE(waitFor([&] { return !svc->networkState(share); }));
  EXPECT_EQ(svc->volumes().size(), 256u);
}
