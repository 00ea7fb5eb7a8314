// The index service's start-up: the saved index is loaded and installed
// before start() returns, so the first search already runs on it; then, off
// the main thread, the event stream starts and the index catches up with the
// disks. Also the timed steps for network volumes.
#include <malloc.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "indexing/LiveIndex.h"
#include "indexing/Snapshot.h"
#include "platform/Defaults.h"
#include "platform/EventStream.h"
#include "service/IndexController.h"
#include "service/NetworkIndexer.h"
#include "service/RescanCoordinator.h"
#include "service/ServiceCore.h"
#include "service/NetworkIndexInfo.h"

namespace {

// A snapshot must hold more than this many entries to be used.
constexpr size_t kUsableSnapshotEntries = 100;

bool fileExists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0;
}

// A volume that discovery never lists; a loaded snapshot may still hold one.
bool isHiddenVolume(const std::string& mount) {
  const size_t slash = mount.find_last_of('/');
  const std::string last = slash == std::string::npos ? mount : mount.substr(slash + 1);
  return last.rfind("Mivol", 0) == 0 || last.rfind("Dunar", 0) == 0 || mount.rfind("/Volumes/Mivol", 0) == 0 ||
         mount.rfind("/Volumes/Dunar", 0) == 0;
}

// The watch-state file; nothing when it is missing, too large, damaged or of
// another format.
std::optional<IndexController::WatchState> readWatchState(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  constexpr size_t kMaxBytes = 1 << 20;
  bytes.resize(kMaxBytes + 1);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const auto got = static_cast<size_t>(in.gcount());
  if (got > kMaxBytes) return std::nullopt;
  bytes.resize(got);
  return IndexController::WatchState::decode(bytes);
}

}  // namespace

void IndexController::installLoaded(std::shared_ptr<FileIndex> loaded) {
  // Nothing else of the service runs yet; the data queue takes the step only
  // so that its thread sees the new index whole.
  auto& core = *core_;
  core.data().sync([&] {
    core.index = std::move(loaded);
    // Every volume that discovery would never list, not only the first.
    for (const auto& v : std::vector<Volume>(core.index->volumes))
      if (isHiddenVolume(v.mount)) core.markVolumeDead([&v](const Volume& x) { return x.mount == v.mount; });
    core.recount();
    // The directory map is built in the start-up step, off this thread.
    core.live = std::make_shared<LiveIndex>(core.index);
    core.liveMapBuilt = false;
    malloc_trim(0);
    core.publishOnData();
  });
}

void IndexController::start() {
  const std::string path = indexPath();
  auto loaded = Snapshot::load(path);
  std::weak_ptr<IndexController> weak = weak_from_this();
  if (loaded && loaded->count() > kUsableSnapshotEntries) {
    const auto count = static_cast<int64_t>(loaded->count());
    installLoaded(std::move(loaded));
    core_->say("Загружен индекс. Записей: " + fmt(count));
    core_->changed();
    migrateNetworkIndexInfoIfNeeded();
    auto saved = readWatchState(watchStatePath());
    const bool network = defaults().boolValue("indexNetworkVolumes").value_or(false);
    core_->work().async([weak, network, saved] {
      if (auto self = weak.lock()) self->startupStep(network, saved);
    });
  } else {
    loaded.reset();
    rescan_->streamAfterFirstSwap([this] { startWatcher(platform::EventStream::sinceNow); });
    rescan(fileExists(path) ? "Индекс устарел — пересобираю" : "Первичная индексация", false);
  }

  if (const char* m = std::getenv("VNT_SCAN_NETWORK"); m && *m) {
    const std::string mount = m;
    scanNetworkTimer_ = core_->clock().schedule(platform::Clock::seconds(1.0), [weak, mount] {
      platform::runOnMain([weak, mount] {
        if (auto self = weak.lock()) self->scanNetworkVolume(mount);
      });
    });
  }
  recordNetworkSources();
  startVolumeWatch();
  if (defaults().boolValue("indexNetworkVolumes").value_or(false)) {
    networkStartTimer_ = core_->clock().schedule(platform::Clock::seconds(2.0), [weak] {
      platform::runOnMain([weak] {
        auto self = weak.lock();
        // A running rescan starts the network scans itself when it swaps.
        if (self && !self->isScanning()) self->network_->scanInBackground();
      });
    });
  }
}

void IndexController::startupStep(bool network, std::optional<WatchState> saved) {
  std::set<std::string> current;
  for (const auto& v : core_->opt.discover())
    if (!v.isNetwork || network) current.insert(v.mount);
  // The directory map of a large index takes a while to build: it is built
  // here over a copy of the index, so that the data queue stays free for the
  // first searches, and handed to the live index on the data queue.
  std::shared_ptr<FileIndex> copy;
  std::shared_ptr<LiveIndex> target;
  auto& core = *core_;
  core.data().sync([&] {
    if (!core.live || core.liveMapBuilt) return;
    copy = core.index->snapshotCopy();
    target = core.live;
  });
  if (copy) {
    auto built = std::make_shared<LiveIndex>(copy);
    built->buildDirMap();
    core.data().sync([&] {
      if (core.live != target || core.liveMapBuilt) return;
      // Entries appended meanwhile are not in the copy's map: build afresh.
      if (core.index->count() != copy->count()) {
        core.ensureDirMap();
        return;
      }
      core.live->dirMap = std::move(built->dirMap);
      core.live->dirMap.rebind(core.index);
      core.liveMapBuilt = true;
    });
    copy.reset();
  }
  // Nothing that happened while the application was not running can be
  // replayed: the stream starts from now either way.
  startWatcher(platform::EventStream::sinceNow);
  saveWatchState();
  std::weak_ptr<IndexController> weak = weak_from_this();
  const bool same = saved && std::set<std::string>(saved->volumes.begin(), saved->volumes.end()) == current;
  platform::runOnMain([weak, same] {
    auto self = weak.lock();
    if (!self) return;
    if (same) {
      // The same disks as last time: the loaded index stays searchable while
      // a rescan in the background finds what changed meanwhile.
      self->rescan_->begin("Проверяю изменения с прошлого запуска…", true);
    } else {
      self->rescan("Обновился список дисков", true);
    }
  });
}

void IndexController::migrateNetworkIndexInfoIfNeeded() {
  auto& store = defaults();
  const auto legacy = store.dictionary(NetworkIndexInfo::legacyCountsKey);
  if (!legacy || legacy->empty()) return;
  for (const auto& [mount, count] : legacy->items())
    if (!count.is_number_integer()) return;
  const auto existing = NetworkIndexInfo::loadAll(store);
  NetworkIndexInfo::Date finished = std::chrono::system_clock::now();
  struct stat st{};
  if (stat(indexPath().c_str(), &st) == 0)
    finished = NetworkIndexInfo::Date(std::chrono::duration_cast<NetworkIndexInfo::Date::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  const int64_t limit = store.integer("networkScanLimitMinutes").value_or(2);
  for (const auto& [mount, count] : legacy->items()) {
    const auto n = count.get<int64_t>();
    if (existing.count(mount) || n < 1) continue;
    NetworkIndexInfo::store({n, finished, false, limit}, mount, store);
  }
}

void IndexController::recordNetworkSources() {
  auto& store = defaults();
  nlohmann::json sources = nlohmann::json::object();
  if (auto stored = store.dictionary("networkVolumeSources")) {
    bool allText = true;
    for (const auto& [mount, source] : stored->items()) allText = allText && source.is_string();
    if (allText) sources = std::move(*stored);
  }
  for (const auto& v : core_->opt.discover())
    if (v.isNetwork && !v.source.empty()) sources[v.mount] = v.source;
  store.set("networkVolumeSources", std::move(sources));
}

void IndexController::startVolumeWatch() { scheduleVolumeWatchTick(); }

// A repeating timer on the main thread: each tick schedules the next one,
// which replaces the owned timer, so there is only ever one tick pending.
void IndexController::scheduleVolumeWatchTick() {
  std::weak_ptr<IndexController> weak = weak_from_this();
  volumeWatchTimer_ = core_->clock().schedule(platform::Clock::seconds(volumeWatchInterval), [weak] {
    platform::runOnMain([weak] {
      auto self = weak.lock();
      if (!self) return;
      if (!self->isScanning()) self->network_->checkMounts();
      self->scheduleVolumeWatchTick();
    });
  });
}
