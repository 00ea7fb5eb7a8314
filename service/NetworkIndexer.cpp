// A network volume is scanned directory by directory into the live index
// while it stays searchable; each directory is merged on the data queue, and
// a merge is refused once the index was replaced or the volume switched off.
#include "service/NetworkIndexer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "indexing/LiveIndex.h"
#include "indexing/NetworkScan.h"
#include "indexing/VolumeRenewal.h"
#include "platform/Defaults.h"
#include "platform/Diary.h"
#include "service/ServiceCore.h"
#include "service/SnapshotSaver.h"
#include "service/NetworkIndexInfo.h"

namespace {

// Pairs each volume state with the text stored and shown for it.
struct StateText {
  IndexController::VolumeIndexState::Value value;
  std::string_view raw;
};
// rawValue indexes this table by the state's value, so each entry's position must equal the value
// it holds.
constexpr StateText kStates[] = {
    {IndexController::VolumeIndexState::notIndexed, "сканирование выключено"},
    {IndexController::VolumeIndexState::scanning, "идёт сканирование"},
    {IndexController::VolumeIndexState::ready, "в индексе"},
    {IndexController::VolumeIndexState::unavailable, "нет связи"},
};

// "networkIndexCounts" as mount to count; anything else is an empty map.
std::map<std::string, int64_t> legacyCounts(const platform::Defaults& store) {
  std::map<std::string, int64_t> out;
  const auto dict = store.dictionary(NetworkIndexInfo::legacyCountsKey);
  if (!dict) return out;
  for (const auto& [mount, count] : dict->items()) {
    if (!count.is_number_integer()) return {};
    out[mount] = count.get<int64_t>();
  }
  return out;
}

// Replaces the whole key with the given map. Because legacyCounts yields an empty map for a
// dictionary holding any non-integer, a rewrite after such a read keeps only what the caller put
// in.
void storeLegacyCounts(platform::Defaults& store, const std::map<std::string, int64_t>& counts) {
  nlohmann::json j = nlohmann::json::object();
  for (const auto& [mount, n] : counts) j[mount] = n;
  store.set(NetworkIndexInfo::legacyCountsKey, std::move(j));
}

}  // namespace

std::string_view IndexController::VolumeIndexState::rawValue() const { return kStates[v_].raw; }

// Exact text match over the table; any other text, including an empty one, gives nullopt.
std::optional<IndexController::VolumeIndexState> IndexController::VolumeIndexState::fromRawValue(std::string_view raw) {
  for (const auto& s : kStates)
    if (s.raw == raw) return VolumeIndexState(s.value);
  return std::nullopt;
}

// ---------------------------------------------------------------- states

NetworkIndexer::NetworkIndexer(ServiceCore& core, SnapshotSaver& saver, const double& probeSeconds)
    : core_(core), saver_(saver), probeSeconds_(probeSeconds) {}

// Returns a copy taken under the lock, so the caller never holds a reference into the map.
std::optional<NetworkIndexer::NetworkState> NetworkIndexer::state(const std::string& mount) const {
  std::lock_guard lk(networkStateLock_);
  const auto it = networkStates_.find(mount);
  if (it == networkStates_.end()) return std::nullopt;
  return it->second;
}

// nullopt erases the mount's entry rather than storing an empty state.
void NetworkIndexer::setState(const std::string& mount, std::optional<NetworkState> state) {
  std::lock_guard lk(networkStateLock_);
  if (state)
    networkStates_[mount] = *state;
  else
    networkStates_.erase(mount);
}

// Only a scanning state is erased; a notIndexed or unavailable state set meanwhile survives. The
// result tells the caller whether the UI needs a change signal.
bool NetworkIndexer::dropScanningState(const std::string& mount) {
  std::lock_guard lk(networkStateLock_);
  const auto it = networkStates_.find(mount);
  if (it == networkStates_.end() || it->second.state != IndexController::VolumeIndexState::scanning) return false;
  networkStates_.erase(it);
  return true;
}

bool NetworkIndexer::updateScanningState(const std::string& mount, int64_t total,
                                         std::chrono::system_clock::time_point startedAt) {
  // Only a scan still in progress is updated: a report that comes late,
  // after a switch-off set the volume's state, must not undo it.
  std::lock_guard lk(networkStateLock_);
  const auto it = networkStates_.find(mount);
  if (it == networkStates_.end() || it->second.state != IndexController::VolumeIndexState::scanning) return false;
  // Replaces startedAt as well as the total, keeping the scan's own start time across reports.
  it->second = NetworkState{IndexController::VolumeIndexState::scanning, total, startedAt};
  return true;
}

// The first call always passes. With reports at 0, 300 and 600 ms, the results are true, false,
// true, because 600 − 0 ≥ 500 while 300 − 0 < 500.
bool NetworkIndexer::progressDue() {
  std::lock_guard lk(progressLock_);
  const auto now = core_.clock().now();
  if (lastProgressPublish_ && now - *lastProgressPublish_ < std::chrono::milliseconds(500)) return false;
  lastProgressPublish_ = now;
  return true;
}

// True while any mount is inside runScan's gate, from its insert to its ungate.
bool NetworkIndexer::running() {
  std::lock_guard lk(scanGateLock_);
  return !scanningMounts_.empty();
}

// Reads the index's volumes only on the data queue: directly when already on it, otherwise through
// a sync onto it.
std::set<std::string> NetworkIndexer::availableIndexMounts() {
  std::set<std::string> out;
  auto collect = [&] {
    for (const auto& v : core_.index->volumes)
      if (v.isAvailable) out.insert(v.mount);
  };
  if (core_.data().isCurrent())
    collect();
  else
    core_.data().sync(collect);
  return out;
}

// Finds the mount's position k among the index volumes and counts entries whose volume byte is k
// and that are not dead. An unknown mount gives 0. Example: vol = [0, 1, 1] with the third entry
// dead gives 1 for k = 1.
int64_t NetworkIndexer::records(const std::string& mount) {
  int64_t n = 0;
  core_.data().sync([&] {
    const FileIndex& ix = *core_.index;
    const auto& vols = ix.volumes;
    size_t k = 0;
    while (k < vols.size() && vols[k].mount != mount) ++k;
    if (k == vols.size()) return;
    const uint8_t* vp = ix.vol.data();
    const uint8_t* fl = ix.flags.data();
    for (size_t i = 0; i < ix.count(); ++i) n += (vp[i] == k && !(fl[i] & FileIndex::flagDead)) ? 1 : 0;
  });
  return n;
}

// ---------------------------------------------------------------- listing a mount

std::optional<size_t> NetworkIndexer::probeMount(const std::string& mount) {
  // The count lives in a shared_ptr captured by the listing closure, so a listing that finishes
  // after a timeout still writes to memory it co-owns.
  auto count = std::make_shared<size_t>(0);
  const auto list = core_.opt.listMount;
  switch (probes_.run(mount, probeSeconds_, [list, mount, count] { *count = list(mount).size(); })) {
    case platform::ProbeGate::Outcome::done:
      return *count;
    case platform::ProbeGate::Outcome::timedOut:
      Diary::log("сетевой диск не отвечает: " + mount);
      return std::nullopt;
    // A listing of this mount is still stuck, so none was started; this reads as no answer,
    // without a log line.
    case platform::ProbeGate::Outcome::stuck:
      break;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- operations

void NetworkIndexer::scanVolume(const std::string& mount) {
  // Only a network volume currently discovered at exactly this mount is scanned; otherwise the
  // call does nothing.
  std::optional<Volume> volume;
  for (const auto& v : core_.opt.discover())
    if (v.isNetwork && v.mount == mount) {
      volume = v;
      break;
    }
  if (!volume) return;
  // The listing may hang on a share that stopped answering: it runs on a
  // thread of its own, and its answer comes back to the main thread.
  platform::runOnOwnThread(platform::Priority::utility, [this, life = core_.life, v = *volume] {
    // If the service is gone by the time this thread runs, no probe and no main-thread work
    // happen.
    auto keep = life.lock();
    if (!keep) return;
    const std::optional<size_t> names = probeMount(v.mount);
    core_.onMain([this, v, names] {
      // A share that shows fewer than three items is taken for one whose
      // server does not answer.
      if (!names || *names < 3) {
        setState(v.mount, NetworkState{IndexController::VolumeIndexState::unavailable, 0, std::nullopt});
        core_.changed();
        return;
      }
      // A scan that already runs for this mount keeps going; no second one is queued.
      if (auto st = state(v.mount); st && st->state == IndexController::VolumeIndexState::scanning) return;
      // answered is true because the probe just succeeded, so runScan skips its own probe.
      platform::runOnOwnThread(platform::Priority::utility, core_.guarded([this, v] { runScan(v, true); }));
    });
  });
}

// Candidates include network volumes that are not currently available; runScan probes each one
// first because answered is false.
void NetworkIndexer::scanInBackground() {
  const auto indexed = availableIndexMounts();
  const auto excluded = core_.excludedVolumes();
  std::vector<Volume> candidates;
  for (const auto& v : core_.opt.discover()) {
    if (!v.isNetwork || indexed.count(v.mount)) continue;
    if (std::find(excluded.begin(), excluded.end(), v.mount) != excluded.end()) continue;
    candidates.push_back(v);
  }
  if (candidates.empty()) return;
  core_.work().async([this, life = core_.life, candidates] {
    // The service's life is checked before each volume, so shutdown stops the loop between scans.
    for (const auto& v : candidates) {
      auto keep = life.lock();
      if (!keep) return;
      runScan(v, false);
    }
  });
}

// Does nothing unless the indexNetworkVolumes setting is true; a missing setting counts as false.
void NetworkIndexer::checkMounts() {
  if (!core_.defaults().boolValue("indexNetworkVolumes").value_or(false)) return;
  const auto excluded = core_.excludedVolumes();
  const auto indexed = availableIndexMounts();
  for (const auto& v : core_.opt.discover()) {
    if (!v.isNetwork || !v.isAvailable || indexed.count(v.mount)) continue;
    if (std::find(excluded.begin(), excluded.end(), v.mount) != excluded.end()) continue;
    // One matching volume is enough; scanInBackground builds its own candidate list, which covers
    // every such volume.
    scanInBackground();
    return;
  }
}

// Enabling clears only a notIndexed state, leaving a scanning or unavailable state as it is.
// Disabling drops the stored record and legacy count and marks the volume's entries dead.
void NetworkIndexer::setVolumeIndexed(const std::string& mount, bool enabled) {
  auto& store = core_.defaults();
  auto excluded = core_.excludedVolumes();
  if (enabled) {
    std::erase(excluded, mount);
  } else if (std::find(excluded.begin(), excluded.end(), mount) == excluded.end()) {
    excluded.push_back(mount);
  }
  // The exclusion list is written before the epoch bump, so a merge already past the epoch check
  // still finds the mount excluded.
  store.set("excludedVolumes", excluded);
  if (enabled) {
    std::lock_guard lk(networkStateLock_);
    const auto it = networkStates_.find(mount);
    if (it != networkStates_.end() && it->second.state == IndexController::VolumeIndexState::notIndexed)
      networkStates_.erase(it);
  } else {
    setState(mount, NetworkState{IndexController::VolumeIndexState::notIndexed, 0, std::nullopt});
    NetworkIndexInfo::remove(mount, store);
    auto counts = legacyCounts(store);
    counts.erase(mount);
    storeLegacyCounts(store, counts);
    core_.data().sync([&] {
      // A scan of this volume that is still running has its next merge refused.
      core_.epoch.fetch_add(1);
      core_.markVolumeDead([&](const Volume& v) { return v.mount == mount; });
    });
    // The index is saved right away, so the dead entries do not stay in the saved copy.
    saver_.saveCurrent(true);
  }
  // Runs on enable and on disable; a disabled mount is filtered out as excluded.
  scanInBackground();
}

// ---------------------------------------------------------------- one scan

void NetworkIndexer::runScan(const Volume& volume, bool answered) {
  const std::string mount = volume.mount;
  {
    std::lock_guard lk(scanGateLock_);
    // A second scan of the same mount returns here without touching its state. Every later return
    // must call ungate, or the mount could never be scanned again.
    if (!scanningMounts_.insert(mount).second) return;
  }
  auto ungate = [&] {
    std::lock_guard lk(scanGateLock_);
    scanningMounts_.erase(mount);
  };
  auto signalChange = [this] { core_.onMain([this] { core_.changed(); }); };
  // Reading a share that stopped answering would hang this thread, and with
  // it the work queue: such a share is marked unavailable instead.
  if (!answered && !probeMount(mount)) {
    setState(mount, NetworkState{IndexController::VolumeIndexState::unavailable, 0, std::nullopt});
    signalChange();
    ungate();
    return;
  }

  auto& store = core_.defaults();
  // Defaults to 2 minutes when the setting is missing.
  const int64_t limit = store.integer("networkScanLimitMinutes").value_or(2);
  const auto selection = Scanner::selectedPaths(mount);
  const auto startedAt = std::chrono::system_clock::now();
  // Elapsed time is measured on the steady clock, so a wall-clock change cannot make a scan look
  // limited.
  const auto started = std::chrono::steady_clock::now();
  setState(mount, NetworkState{IndexController::VolumeIndexState::scanning, 0, startedAt});
  const std::string name = volume.name;
  core_.onMain([this, name] {
    core_.say("Сетевой диск «" + name + "»: начинаю сканирование…");
    core_.changed();
  });

  // The volume's entries from its last scan stay searchable while it is
  // read again: each folder merged takes over from its old copy, and what
  // the scan did not see goes once it has finished.
  std::shared_ptr<VolumeRenewal> renewal;
  const FileIndex* renewed = nullptr;
  std::optional<int> k;
  int32_t root = -1;
  int64_t epoch = 0;
  // The index pointer and epoch captured here are what each merge and the final step compare
  // against, to detect a replaced index or a switch-off.
  core_.data().sync([&] {
    if (auto r = VolumeRenewal::begin(*core_.index, volume)) {
      renewal = std::make_shared<VolumeRenewal>(std::move(*r));
      renewed = core_.index.get();
      k = renewal->volumeNumber();
      root = renewal->root();
    }
    epoch = core_.epoch.load();
    core_.publishOnData();
  });
  // The 256th volume number is kept free: the index holds at most 256.
  if (!k || *k > 254 || root < 0) {
    setState(mount, std::nullopt);
    signalChange();
    ungate();
    return;
  }
  const auto volIndex = static_cast<uint8_t>(*k);

  // Returns the position where the merged subtree's entries start, or -1 when the merge is
  // refused. Example: with 1000 entries before the merge, b's entries start at 1000, and 1000 is
  // both returned and passed to the renewal.
  const Scanner::NetworkMerge merge = [this, life = core_.life, epoch, mount, volIndex, renewal, renewed](
                                          const SubtreeBuilder& b, int32_t parent) {
    auto keep = life.lock();
    if (!keep) return int32_t{-1};
    int32_t answer = -1;
    core_.data().sync([&] {
      FileIndex& ix = *core_.index;
      if (core_.epoch.load() != epoch || &ix != renewed) return;
      const auto excluded = core_.excludedVolumes();
      if (std::find(excluded.begin(), excluded.end(), mount) != excluded.end()) return;
      const size_t count = ix.count();
      // Positions are int32, so an index already past INT32_MAX entries takes no more.
      if (count > static_cast<size_t>(INT32_MAX)) return;
      if (!ix.merge(b, volIndex, parent)) return;
      renewal->merged(ix, b, static_cast<int32_t>(count), parent);
      core_.publishOnData();
      answer = static_cast<int32_t>(count);
    });
    return answer;
  };
  // Each accepted report asks for a throttled save; the status line and change signal go out at
  // most every 500 ms.
  const Scanner::NetworkProgress progress = [this, life = core_.life, mount, name, startedAt](int64_t total) {
    auto keep = life.lock();
    if (!keep) return;
    if (!updateScanningState(mount, total, startedAt)) return;
    saver_.saveThrottled();
    if (!progressDue()) return;
    core_.onMain([this, name, total] {
      core_.say("Сетевая папка «" + name + "»: найдено " + IndexController::fmt(total) + "…");
      core_.changed();
    });
  };

  // With a selection, the scan runs with limit 0.
  const auto result = Scanner::scanNetworkVolumeIncremental(volume, root, selection, selection ? 0 : limit,
                                                            merge, progress);
  if (result.aborted) {
    // A switch-off during the scan has already set notIndexed, which is left alone. An aborted
    // scan stores no record.
    if (dropScanningState(mount)) signalChange();
    ungate();
    return;
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Example: with a 2-minute limit, the threshold is 119.5 s, so 119.7 s elapsed counts as partial
  // even when result.limited is false. A limit of 0 never makes a scan partial by time.
  const bool partial =
      result.limited || (!selection && limit >= 1 && elapsed >= static_cast<double>(limit) * 60.0 - 0.5);

  // What the scan did not see goes now; the live index's directory map must
  // know the volume's new folders. The old copies the scan took over and
  // what it did not see are dead entries like any other, for reclaiming.
  core_.data().sync([&] {
    // The renewal finishes only on the index it began on. The recount and the live-map rebuild run
    // in either case.
    if (core_.epoch.load() == epoch && core_.index.get() == renewed) renewal->finish(*core_.index);
    core_.recount();
    core_.live = std::make_shared<LiveIndex>(core_.index);
    core_.live->buildDirMap();
    core_.liveMapBuilt = true;
  });
  saver_.saveFinal();
  saver_.saveWatchState();
  setState(mount, NetworkState{IndexController::VolumeIndexState::ready, result.records, std::nullopt});
  // The record takes the completion time, not startedAt, and the limit setting even when a
  // selection ran the scan without one.
  NetworkIndexInfo::store({result.records, std::chrono::system_clock::now(), partial, limit}, mount, store);
  auto counts = legacyCounts(store);
  counts[mount] = result.records;
  storeLegacyCounts(store, counts);

  std::string text = "Сетевой диск «" + name + "»: сканирование завершено, записей — " +
                     IndexController::fmt(result.records);
  // The unreadable-folder count is appended only when nonzero.
  if (result.readErrors > 0) text += ", не удалось прочитать папок — " + std::to_string(result.readErrors);
  core_.onMain([this, text] {
    core_.publish();
    core_.changed();
    core_.say(text);
  });
  // The gate opens only after the record and the counts are stored, so a new scan of this mount
  // cannot start before then.
  ungate();
}
