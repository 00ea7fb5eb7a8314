// The index service's network volumes. A network volume is scanned
// directory by directory into the live index while it stays searchable; each
// directory is merged on the data queue, and a merge is refused once the
// index was replaced or the volume switched off. A share that stops
// answering never holds the main thread or the data queue: every listing of
// a mount on their behalf runs on a thread of its own with a time limit.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "indexing/LiveIndex.h"
#include "indexing/NetworkScan.h"
#include "indexing/VolumeRenewal.h"
#include "platform/Defaults.h"
#include "platform/Diary.h"
#include "service/IndexController.h"
#include "service/NetworkIndexInfo.h"

namespace {

struct StateText {
  IndexController::VolumeIndexState::Value value;
  std::string_view raw;
};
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

void storeLegacyCounts(platform::Defaults& store, const std::map<std::string, int64_t>& counts) {
  nlohmann::json j = nlohmann::json::object();
  for (const auto& [mount, n] : counts) j[mount] = n;
  store.set(NetworkIndexInfo::legacyCountsKey, std::move(j));
}

}  // namespace

std::string_view IndexController::VolumeIndexState::rawValue() const { return kStates[v_].raw; }

std::optional<IndexController::VolumeIndexState> IndexController::VolumeIndexState::fromRawValue(std::string_view raw) {
  for (const auto& s : kStates)
    if (s.raw == raw) return VolumeIndexState(s.value);
  return std::nullopt;
}

// ---------------------------------------------------------------- states

std::optional<IndexController::NetworkState> IndexController::networkState(const std::string& mount) const {
  std::lock_guard lk(networkStateLock_);
  const auto it = networkStates_.find(mount);
  if (it == networkStates_.end()) return std::nullopt;
  return it->second;
}

void IndexController::setNetworkState(const std::string& mount, std::optional<NetworkState> state) {
  std::lock_guard lk(networkStateLock_);
  if (state)
    networkStates_[mount] = *state;
  else
    networkStates_.erase(mount);
}

std::vector<std::string> IndexController::excludedVolumes() const {
  std::vector<std::string> out;
  const auto a = defaults().array("excludedVolumes");
  if (!a) return out;
  for (const auto& v : *a)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

std::set<std::string> IndexController::availableIndexMounts() {
  std::set<std::string> out;
  auto collect = [&] {
    for (const auto& v : index_->volumes)
      if (v.isAvailable) out.insert(v.mount);
  };
  if (dataQueue_->isCurrent())
    collect();
  else
    dataQueue_->sync(collect);
  return out;
}

int64_t IndexController::records(const std::string& mount) {
  int64_t n = 0;
  dataQueue_->sync([&] {
    const auto& vols = index_->volumes;
    size_t k = 0;
    while (k < vols.size() && vols[k].mount != mount) ++k;
    if (k == vols.size()) return;
    const uint8_t* vp = index_->vol.data();
    const uint8_t* fl = index_->flags.data();
    for (size_t i = 0; i < index_->count(); ++i)
      n += (vp[i] == k && !(fl[i] & FileIndex::flagDead)) ? 1 : 0;
  });
  return n;
}

void IndexController::markVolumeDead(const std::function<bool(const Volume&)>& which) {
  const auto& vols = index_->volumes;
  size_t k = 0;
  while (k < vols.size() && !which(vols[k])) ++k;
  if (k == vols.size()) return;
  const size_t n = index_->count();
  const uint8_t* vp = index_->vol.data();
  uint8_t* fl = index_->flags.mutRange(0, n);
  for (size_t i = 0; i < n; ++i)
    if (vp[i] == k) fl[i] |= FileIndex::flagDead;
}

// ---------------------------------------------------------------- listing a mount

std::optional<size_t> IndexController::probeMount(const std::string& mount) {
  auto count = std::make_shared<size_t>(0);
  const auto list = opt_.listMount;
  switch (probes_.run(mount, networkProbeSeconds, [list, mount, count] { *count = list(mount).size(); })) {
    case platform::ProbeGate::Outcome::done:
      return *count;
    case platform::ProbeGate::Outcome::timedOut:
      Diary::log("сетевой диск не отвечает: " + mount);
      return std::nullopt;
    case platform::ProbeGate::Outcome::stuck:
      break;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- operations

void IndexController::scanNetworkVolume(const std::string& mount) {
  std::optional<Volume> volume;
  for (const auto& v : opt_.discover())
    if (v.isNetwork && v.mount == mount) {
      volume = v;
      break;
    }
  if (!volume) return;
  std::weak_ptr<IndexController> weak = weak_from_this();
  // The listing may hang on a share that stopped answering: it runs on a
  // thread of its own, and its answer comes back to the main thread.
  platform::runOnOwnThread(platform::Priority::utility, [weak, v = *volume] {
    std::optional<size_t> names;
    if (auto self = weak.lock()) names = self->probeMount(v.mount);
    platform::runOnMain([weak, v, names] {
      auto self = weak.lock();
      if (!self) return;
      // A share that shows fewer than three items is taken for one whose
      // server does not answer.
      if (!names || *names < 3) {
        self->setNetworkState(v.mount, NetworkState{VolumeIndexState::unavailable, 0, std::nullopt});
        self->callIndexChanged();
        return;
      }
      if (auto st = self->networkState(v.mount); st && st->state == VolumeIndexState::scanning) return;
      platform::runOnOwnThread(platform::Priority::utility, [weak, v] {
        if (auto s = weak.lock()) s->runNetworkScan(v, true);
      });
    });
  });
}

void IndexController::startNetworkScanIfNeeded() { scanNetworkVolumesInBackground(); }

void IndexController::scanNetworkVolumesInBackground() {
  const auto indexed = availableIndexMounts();
  const auto excluded = excludedVolumes();
  std::vector<Volume> candidates;
  for (const auto& v : opt_.discover()) {
    if (!v.isNetwork || indexed.count(v.mount)) continue;
    if (std::find(excluded.begin(), excluded.end(), v.mount) != excluded.end()) continue;
    candidates.push_back(v);
  }
  if (candidates.empty()) return;
  std::weak_ptr<IndexController> weak = weak_from_this();
  work_->async([weak, candidates] {
    for (const auto& v : candidates) {
      auto self = weak.lock();
      if (!self) return;
      self->runNetworkScan(v, false);
    }
  });
}

void IndexController::volumeWatchCheck() {
  if (!defaults().boolValue("indexNetworkVolumes").value_or(false) || isScanning()) return;
  const auto excluded = excludedVolumes();
  const auto indexed = availableIndexMounts();
  for (const auto& v : opt_.discover()) {
    if (!v.isNetwork || !v.isAvailable || indexed.count(v.mount)) continue;
    if (std::find(excluded.begin(), excluded.end(), v.mount) != excluded.end()) continue;
    scanNetworkVolumesInBackground();
    return;
  }
}

void IndexController::setVolumeIndexed(const std::string& mount, bool enabled) {
  auto& store = defaults();
  auto excluded = excludedVolumes();
  if (enabled) {
    std::erase(excluded, mount);
  } else if (std::find(excluded.begin(), excluded.end(), mount) == excluded.end()) {
    excluded.push_back(mount);
  }
  store.set("excludedVolumes", excluded);
  if (enabled) {
    std::lock_guard lk(networkStateLock_);
    const auto it = networkStates_.find(mount);
    if (it != networkStates_.end() && it->second.state == VolumeIndexState::notIndexed) networkStates_.erase(it);
  } else {
    setNetworkState(mount, NetworkState{VolumeIndexState::notIndexed, 0, std::nullopt});
    NetworkIndexInfo::remove(mount, store);
    auto counts = legacyCounts(store);
    counts.erase(mount);
    storeLegacyCounts(store, counts);
    dataQueue_->sync([&] {
      // A scan of this volume that is still running has its next merge refused.
      indexEpoch_.fetch_add(1);
      markVolumeDead([&](const Volume& v) { return v.mount == mount; });
    });
    saveCurrentIndex(true);
  }
  scanNetworkVolumesInBackground();
}

// ---------------------------------------------------------------- one scan

void IndexController::runNetworkScan(const Volume& volume, bool answered) {
  const std::string mount = volume.mount;
  {
    std::lock_guard lk(scanGateLock_);
    if (!scanningMounts_.insert(mount).second) return;
  }
  auto ungate = [&] {
    std::lock_guard lk(scanGateLock_);
    scanningMounts_.erase(mount);
  };
  std::weak_ptr<IndexController> weak = weak_from_this();
  auto signalChange = [weak] {
    platform::runOnMain([weak] {
      if (auto s = weak.lock()) s->callIndexChanged();
    });
  };
  // Reading a share that stopped answering would hang this thread, and with
  // it the work queue: such a share is marked unavailable instead.
  if (!answered && !probeMount(mount)) {
    setNetworkState(mount, NetworkState{VolumeIndexState::unavailable, 0, std::nullopt});
    signalChange();
    ungate();
    return;
  }

  auto& store = defaults();
  const int64_t limit = store.integer("networkScanLimitMinutes").value_or(2);
  const auto selection = Scanner::selectedPaths(mount);
  const auto startedAt = std::chrono::system_clock::now();
  const auto started = Clock::now();
  setNetworkState(mount, NetworkState{VolumeIndexState::scanning, 0, startedAt});
  const std::string name = volume.name;
  platform::runOnMain([weak, name] {
    auto self = weak.lock();
    if (!self) return;
    self->callStatus("Сетевой диск «" + name + "»: начинаю сканирование…");
    self->callIndexChanged();
  });

  // The volume's entries from its last scan stay searchable while it is
  // read again: each folder merged takes over from its old copy, and what
  // the scan did not see goes once it has finished.
  std::shared_ptr<VolumeRenewal> renewal;
  const FileIndex* renewed = nullptr;
  std::optional<int> k;
  int32_t root = -1;
  int64_t epoch = 0;
  dataQueue_->sync([&] {
    if (auto r = VolumeRenewal::begin(*index_, volume)) {
      renewal = std::make_shared<VolumeRenewal>(std::move(*r));
      renewed = index_.get();
      k = renewal->volumeNumber();
      root = renewal->root();
    }
    epoch = indexEpoch_.load();
    publishOnData();
  });
  // The 256th volume number is kept free: the index holds at most 256.
  if (!k || *k > 254 || root < 0) {
    setNetworkState(mount, std::nullopt);
    signalChange();
    ungate();
    return;
  }
  const auto volIndex = static_cast<uint8_t>(*k);

  const Scanner::NetworkMerge merge = [weak, epoch, mount, volIndex, renewal, renewed](const SubtreeBuilder& b,
                                                                                        int32_t parent) {
    auto self = weak.lock();
    if (!self) return int32_t{-1};
    int32_t answer = -1;
    self->dataQueue_->sync([&] {
      if (self->indexEpoch_.load() != epoch || self->index_.get() != renewed) return;
      const auto excluded = self->excludedVolumes();
      if (std::find(excluded.begin(), excluded.end(), mount) != excluded.end()) return;
      const size_t count = self->index_->count();
      if (count > static_cast<size_t>(INT32_MAX)) return;
      if (!self->index_->merge(b, volIndex, parent)) return;
      renewal->merged(*self->index_, b, static_cast<int32_t>(count), parent);
      self->publishOnData();
      answer = static_cast<int32_t>(count);
    });
    return answer;
  };
  const Scanner::NetworkProgress progress = [weak, mount, name, startedAt](int64_t total) {
    auto self = weak.lock();
    if (!self) return;
    {
      // Only a scan still in progress is updated: a report that comes late,
      // after a switch-off set the volume's state, must not undo it.
      std::lock_guard lk(self->networkStateLock_);
      const auto it = self->networkStates_.find(mount);
      if (it == self->networkStates_.end() || it->second.state != VolumeIndexState::scanning) return;
      it->second = NetworkState{VolumeIndexState::scanning, total, startedAt};
    }
    self->saveIndexThrottled();
    {
      std::lock_guard lk(self->progressLock_);
      const auto now = Clock::now();
      if (self->lastProgressPublish_ != Clock::time_point::min() &&
          now - self->lastProgressPublish_ < std::chrono::milliseconds(500))
        return;
      self->lastProgressPublish_ = now;
    }
    platform::runOnMain([weak, name, total] {
      auto s = weak.lock();
      if (!s) return;
      s->callStatus("Сетевая папка «" + name + "»: найдено " + fmt(total) + "…");
      s->callIndexChanged();
    });
  };

  const auto result = Scanner::scanNetworkVolumeIncremental(volume, root, selection, selection ? 0 : limit,
                                                            merge, progress);
  if (result.aborted) {
    bool removed = false;
    {
      std::lock_guard lk(networkStateLock_);
      const auto it = networkStates_.find(mount);
      if (it != networkStates_.end() && it->second.state == VolumeIndexState::scanning) {
        networkStates_.erase(it);
        removed = true;
      }
    }
    if (removed) signalChange();
    ungate();
    return;
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
  const bool partial =
      result.limited || (!selection && limit >= 1 && elapsed >= static_cast<double>(limit) * 60.0 - 0.5);

  // What the scan did not see goes now; the live index's directory map must
  // know the volume's new folders.
  dataQueue_->sync([&] {
    if (indexEpoch_.load() == epoch && index_.get() == renewed) renewal->finish(*index_);
    live_ = std::make_shared<LiveIndex>(index_);
    live_->buildDirMap();
    liveMapBuilt_ = true;
  });
  saveIndexFinal();
  saveWatchState();
  setNetworkState(mount, NetworkState{VolumeIndexState::ready, result.records, std::nullopt});
  NetworkIndexInfo::store({result.records, std::chrono::system_clock::now(), partial, limit}, mount, store);
  auto counts = legacyCounts(store);
  counts[mount] = result.records;
  storeLegacyCounts(store, counts);

  std::string text = "Сетевой диск «" + name + "»: сканирование завершено, записей — " + fmt(result.records);
  if (result.readErrors > 0) text += ", не удалось прочитать папок — " + std::to_string(result.readErrors);
  platform::runOnMain([weak, text] {
    auto self = weak.lock();
    if (!self) return;
    self->publish();
    self->callIndexChanged();
    self->callStatus(text);
  });
  ungate();
}
