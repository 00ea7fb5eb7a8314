#include "service/RescanCoordinator.h"

#include <malloc.h>

#include <cstdio>
#include <future>
#include <set>

#include "index/FileIndex.h"
#include "index/TagIndex.h"
#include "indexing/LiveIndex.h"
#include "platform/Defaults.h"
#include "platform/Diary.h"
#include "service/NetworkIndexer.h"
#include "service/ServiceCore.h"
#include "service/SnapshotSaver.h"

RescanCoordinator::RescanCoordinator(ServiceCore& core, SnapshotSaver& saver, NetworkIndexer& network, Tuning tuning)
    : core_(core), saver_(saver), network_(network), tuning_(tuning) {}

void RescanCoordinator::begin(const std::string& statusText, bool preserveOffline) {
  if (scanning_.exchange(true)) return;
  core_.say(statusText);
  core_.work().async(core_.guarded([this, preserveOffline] { scanStep(preserveOffline); }));
}

void RescanCoordinator::rescan(const std::string& reason, bool preserveOffline) {
  begin(reason + ": сканирую диск…", preserveOffline);
}

void RescanCoordinator::stop() {
  core_.stopping = true;
  // The scan step sees the flag, its workers stop reading within a folder
  // or two, and it ends without a swap. The wait is bounded: a scan step
  // held up elsewhere (a stuck mount) must not keep the application from
  // quitting.
  if (core_.work().isCurrent()) return;
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  core_.work().async([done] { done->set_value(); });
  finished.wait_for(std::chrono::seconds(3));
}

void RescanCoordinator::streamAfterFirstSwap(std::function<void()> startStream) {
  startStream_ = std::move(startStream);
  streamAfterFirstSwap_ = true;
}

void RescanCoordinator::scanStep(bool preserveOffline) {
  const bool network = core_.defaults().boolValue("indexNetworkVolumes").value_or(false);
  std::shared_ptr<FileIndex> old;
  core_.data().sync([&] {
    old = core_.index->snapshotCopy();
    // From here on, changes reported for the old index are kept for the new
    // one: the scan may already have passed the folders they touch.
    collecting_ = true;
    pathsDuringRescan_.clear();
  });
  auto fresh = std::make_shared<FileIndex>();
  fresh->reserveLike(*old);
  old.reset();
  const auto stats = core_.opt.scan(*fresh, [this, life = core_.life](int64_t n) {
    if (auto keep = life.lock()) reportCount(n);
  });
  if (core_.stopping) {
    // Abandoned: nothing is swapped in, and the gate opens again.
    core_.data().sync([&] { collecting_ = false; });
    core_.onMain([this] { scanning_ = false; });
    return;
  }
  if (preserveOffline) {
    old = core_.copyIndex();
    std::set<std::string> mounts;
    for (const auto& v : fresh->volumes) mounts.insert(v.mount);
    // A volume the user switched off is left out on purpose, not offline:
    // its entries go with this rescan.
    for (const auto& m : core_.excludedVolumes()) mounts.insert(m);
    // Volumes that went offline since the old index come first, those
    // offline for longer after them in their old order. So the offline
    // volumes always stand from the latest unmounted to the longest
    // unmounted, and when the volume limit is reached the longest unmounted
    // ones are the ones left out, with their entries.
    std::vector<size_t> carried;
    for (bool wasAvailable : {true, false})
      for (size_t t = 0; t < old->volumes.size(); ++t)
        if (!mounts.count(old->volumes[t].mount) && old->volumes[t].isAvailable == wasAvailable) carried.push_back(t);
    size_t left = 0;
    for (size_t t : carried) {
      if (fresh->volumes.size() >= FileIndex::maxVolumes) {
        ++left;
        continue;
      }
      const int n = static_cast<int>(fresh->volumes.size());
      Volume v = old->volumes[t];
      v.isAvailable = false;
      fresh->volumes.push_back(v);
      if (!fresh->appendPreservedVolume(*old, static_cast<int>(t), n)) {
        // Keep the volume list and the roots in step when a copy is refused.
        fresh->volumes.pop_back();
      }
    }
    if (left > 0)
      Diary::log("достигнут предел дисков: забыто давно не подключавшихся дисков — " + std::to_string(left));
    old.reset();
  }
  // The directory map is built here, off the data queue, where searches
  // go on meanwhile.
  auto live = std::make_shared<LiveIndex>(fresh);
  live->buildDirMap();
  core_.data().async(core_.guarded([this, fresh, live, stats, network] { swap(fresh, live, stats, network); }));
}

void RescanCoordinator::adopt(std::shared_ptr<FileIndex> fresh, std::shared_ptr<LiveIndex> live) {
  TagIndex::shared().reset();
  core_.epoch.fetch_add(1);
  core_.index = std::move(fresh);
  core_.recount();
  core_.live = std::move(live);
  core_.liveMapBuilt = true;
  // Changes that arrived while the new index was made: it may have missed
  // them, so apply them again to it.
  collecting_ = false;
  if (!pathsDuringRescan_.empty()) {
    core_.live->apply(pathsDuringRescan_);
    pathsDuringRescan_.clear();
    pathsDuringRescan_.shrink_to_fit();
  }
  core_.deadCount += std::exchange(core_.live->flaggedDead, 0);
  // The old index goes now; what was freed is handed back to the system at
  // once and again while the changes that came meanwhile settle.
  malloc_trim(0);
  for (double delay : {2.0, 6.0, 12.0, 20.0}) platform::runAfter(delay, [] { malloc_trim(0); });
  core_.publishOnData();
}

void RescanCoordinator::swap(std::shared_ptr<FileIndex> fresh, std::shared_ptr<LiveIndex> live,
                             IndexController::ScanResult stats, bool networkAfter) {
  adopt(std::move(fresh), std::move(live));
  saver_.write(
      core_.index->snapshotCopy(),
      [this](bool ok) {
        // The watch state vouches for the snapshot beside it.
        if (ok) saver_.saveWatchState();
      },
      true);
  const int64_t count = static_cast<int64_t>(core_.index->count());
  core_.onMain([this, count, seconds = stats.seconds] { finish(count, seconds); });
  // The first scan of a run without a usable snapshot had no event stream:
  // from here on its index is the one to keep current.
  if (streamAfterFirstSwap_.exchange(false) && startStream_) core_.work().async(core_.guarded(startStream_));
  // Every network volume was carried over as unavailable (or left out): scan
  // them again. Discovery may wait for a share listing, so the loop is set
  // up on the work queue, where it runs anyway.
  if (networkAfter) core_.work().async(core_.guarded([this] { network_.scanInBackground(); }));
}

void RescanCoordinator::finish(int64_t count, double seconds) {
  char secs[32];
  std::snprintf(secs, sizeof secs, "%.0f", seconds);
  core_.say("Готово. Записей: " + IndexController::fmt(count) + ", время: " + secs + " с");
  core_.changed();
  scanning_ = false;
}

void RescanCoordinator::reportCount(int64_t n) {
  const auto now = core_.clock().now();
  if (lastReport_ && now - *lastReport_ <= std::chrono::milliseconds(700)) return;
  lastReport_ = now;
  core_.onMain([this, n] { core_.say("Индексирую… найдено: " + IndexController::fmt(n)); });
}

void RescanCoordinator::scheduleVolumeRescan() {
  if (volumeCheckScheduled_.exchange(true)) return;
  std::lock_guard lk(volumeTimerLock_);
  volumeTimer_ = core_.clock().schedule(platform::Clock::seconds(tuning_.volumeRescanDelay), [this, life = core_.life] {
    platform::runOnMain([this, life] {
      auto keep = life.lock();
      if (!keep) return;
      volumeCheckScheduled_ = false;
      rescan("Обновление списка дисков", true);
    });
  });
}

void RescanCoordinator::rescanAfterOverflow() {
  if (overflowRescanScheduled_.exchange(true)) return;
  core_.onMain([this] {
    overflowRescanScheduled_ = false;
    rescan("Перестройка индекса", true);
  });
}

// ---------------------------------------------------------------- reclaiming dead entries

void RescanCoordinator::applied(const std::vector<std::string>& paths) {
  if (collecting_) pathsDuringRescan_.insert(pathsDuringRescan_.end(), paths.begin(), paths.end());
}

// Every deleted item keeps its entry, and every search walks it: a build
// folder that makes and removes thousands of files an hour would grow the
// index without end. Once the dead entries pass their share, a copy of the
// index without them is made on the work queue, as a rescan makes its new
// index, and put in place on the data queue the way a rescan's is; searches
// go on over the old index until then. Nothing is written: the snapshot
// saved next carries the smaller index.
void RescanCoordinator::reclaimIfDue() {
  if (reclaimQueued_ || scanning_ || core_.stopping || !core_.live) return;
  const auto count = static_cast<int64_t>(core_.index->count());
  if (core_.deadCount < tuning_.reclaimFloor ||
      static_cast<double>(core_.deadCount) < tuning_.reclaimShare * static_cast<double>(count))
    return;
  reclaimQueued_ = true;
  core_.work().async(core_.guarded([this] { reclaimStep(); }));
}

void RescanCoordinator::reclaimStep() {
  // A network scan merges folders under entry numbers of the current index:
  // while one runs, or a rescan is on its way, the index stays as it is.
  std::shared_ptr<FileIndex> copy;
  std::shared_ptr<LiveIndex> basis;
  int64_t epoch = 0;
  core_.data().sync([&] {
    if (scanning_ || core_.stopping || !core_.live || network_.running()) {
      reclaimQueued_ = false;
      return;
    }
    copy = core_.index->snapshotCopy();
    basis = core_.live;
    epoch = core_.epoch.load();
    collecting_ = true;
    pathsDuringRescan_.clear();
  });
  if (!copy) return;
  auto fresh = core_.opt.reclaim ? core_.opt.reclaim(*copy) : copy->withoutDead();
  copy.reset();
  auto live = std::make_shared<LiveIndex>(fresh);
  live->buildDirMap();
  core_.data().async(core_.guarded([this, fresh, live, basis, epoch] {
    reclaimQueued_ = false;
    // Anything but event batches changed the index meanwhile (a network
    // scan, a volume switched off, a rescan): the copy is stale, and the
    // next batch tries again.
    if (core_.live != basis || core_.epoch.load() != epoch || network_.running() || core_.stopping) {
      collecting_ = false;
      pathsDuringRescan_.clear();
      return;
    }
    adopt(fresh, live);
    core_.onMain([this] { core_.changed(); });
  }));
}
