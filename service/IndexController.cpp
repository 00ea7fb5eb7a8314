#include "service/IndexController.h"

#include <malloc.h>
#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <nlohmann/json.hpp>

#include "index/TagIndex.h"
#include "indexing/FileWatcher.h"
#include "indexing/IndexScope.h"
#include "indexing/LiveIndex.h"
#include "indexing/Scanner.h"
#include "platform/Diary.h"
#include "platform/EventStream.h"
#include "platform/MountWatch.h"
#include "service/NetworkIndexer.h"
#include "service/RescanCoordinator.h"
#include "service/SearchPipeline.h"
#include "service/ServiceCore.h"
#include "service/SnapshotSaver.h"

namespace {

// The real event stream, its latency and the watcher's gathering both timed
// by the service's clock.
std::shared_ptr<FileWatcher> makeWatcher(platform::Clock& clock) {
  auto options = FileWatcher::defaultStreamOptions();
  options.clock = &clock;
  return FileWatcher::create(FileWatcher::eventStreamFactory(options), clock);
}

}  // namespace

// ---------------------------------------------------------------- records

std::string IndexController::WatchState::encode() const {
  nlohmann::json j;
  j["eventId"] = eventId;
  j["volumes"] = volumes;
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<IndexController::WatchState> IndexController::WatchState::decode(std::string_view bytes) {
  auto j = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto id = j.find("eventId");
  auto vols = j.find("volumes");
  if (id == j.end() || vols == j.end() || !id->is_number_unsigned() || !vols->is_array()) return std::nullopt;
  WatchState w;
  w.eventId = id->get<uint64_t>();
  for (const auto& v : *vols) {
    if (!v.is_string()) return std::nullopt;
    w.volumes.push_back(v.get<std::string>());
  }
  return w;
}

// ---------------------------------------------------------------- life

IndexController& IndexController::shared() {
  static std::shared_ptr<IndexController>* instance = new std::shared_ptr<IndexController>(make());
  return **instance;
}

std::shared_ptr<IndexController> IndexController::make() { return make(Options{}); }

std::shared_ptr<IndexController> IndexController::make(Options options) {
  std::shared_ptr<IndexController> service(new IndexController(std::move(options)));
  service->core_->life = service;
  return service;
}

IndexController::IndexController(Options options)
    : core_(std::make_unique<ServiceCore>(std::move(options))),
      saver_(std::make_unique<SnapshotSaver>(*core_, incrementalSaveInterval)),
      search_(std::make_unique<SearchPipeline>(*core_, searchSeconds, tagScanSeconds)),
      network_(std::make_unique<NetworkIndexer>(*core_, *saver_, networkProbeSeconds)),
      rescan_(std::make_unique<RescanCoordinator>(
          *core_, *saver_, *network_, RescanCoordinator::Tuning{volumeRescanDelay, reclaimShare, reclaimFloor})),
      watcher_(core_->opt.makeWatcher ? core_->opt.makeWatcher() : makeWatcher(core_->clock())),
      scope_(std::make_shared<IndexScope>()) {
  // Index work frees large blocks in bursts (a batch of a hundred thousand
  // paths, a rebuilt directory map): with the allocator's own moving
  // thresholds such memory stays with the process for good. Blocks from
  // 1 MiB on are mapped on their own and handed back when freed, and free
  // space at the top of a heap above 128 KiB is returned.
  static std::once_flag allocatorSet;
  std::call_once(allocatorSet, [] {
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 10);
  });
  core_->status = [this](const std::string& text) {
    if (onStatus) onStatus(text);
  };
  core_->indexChanged = [this] {
    if (onIndexChanged) onIndexChanged();
  };
  core_->onPublish = [this](const FileIndex& index) { rescope(index); };
}

IndexController::~IndexController() {
  core_->stopping = true;
  if (watcher_) watcher_->stop();
}

void IndexController::shutdown() {
  rescan_->stop();
  if (watcher_) watcher_->stop();
  mountWatch_.reset();
  core_->liveUpdates().sync([] {});
  core_->data().sync([] {});
  saver_->drain();
}

bool IndexController::stopRequested() const { return core_->stopping.load(); }

platform::Defaults& IndexController::defaults() const { return core_->defaults(); }

// ---------------------------------------------------------------- published values

int64_t IndexController::totalCount() const { return core_->totalCount(); }
std::vector<Volume> IndexController::volumes() const { return core_->volumes(); }
int64_t IndexController::folderCount() const { return core_->folderCount(); }
bool IndexController::isScanning() const { return rescan_->running(); }
int64_t IndexController::indexEpoch() const { return core_->epoch.load(); }

// The event stream watches what the index holds: when that changed, it looks
// again. Network volumes send no events (they are neither watched nor
// marked), so their comings and goings change nothing for it.
void IndexController::rescope(const FileIndex& index) {
  std::vector<std::string> mounts;
  const auto& vols = index.volumes;
  for (size_t k = 0; k < vols.size(); ++k)
    if (vols[k].isAvailable && !vols[k].isNetwork && k < index.rootIndices.size() && index.rootIndices[k] >= 0)
      mounts.push_back(vols[k].mount);
  if (scope_->update(std::move(mounts), Scanner::excludedVolumes()) && watcher_) watcher_->rescope();
}

std::string IndexController::fmt(int64_t n) { return fmt(n, nullptr); }

std::string IndexController::fmt(int64_t n, const char* localeName) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale = localeName ? icu::Locale(localeName) : icu::Locale::getDefault();
  std::unique_ptr<icu::NumberFormat> nf(icu::NumberFormat::createInstance(locale, status));
  if (U_FAILURE(status) || !nf) return std::to_string(n);
  if (auto* df = dynamic_cast<icu::DecimalFormat*>(nf.get())) {
    icu::DecimalFormatSymbols symbols(*df->getDecimalFormatSymbols());
    symbols.setSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol, icu::UnicodeString(u" "));
    df->setDecimalFormatSymbols(symbols);
    // Some locales (C, POSIX) group nothing; counts are always read in threes.
    df->setGroupingUsed(true);
    df->setGroupingSize(3);
    df->setSecondaryGroupingSize(3);
  }
  icu::UnicodeString out;
  nf->format(static_cast<int64_t>(n), out);
  std::string text;
  out.toUTF8String(text);
  return text.empty() ? std::to_string(n) : text;
}

std::string IndexController::indexPath() const { return core_->opt.snapshotPath(); }

std::string IndexController::watchStatePath() const { return saver_->watchStatePath(); }

// ---------------------------------------------------------------- live updates

void IndexController::applyOnData(const std::vector<std::string>& paths, const void* walks) {
  rescan_->applied(paths);
  // A changed file may carry other tags now.
  for (const auto& p : paths) TagIndex::shared().forget(p);
  auto& core = *core_;
  if (!core.live) return;
  // A loaded index gets its directory map in the start-up step; a change
  // that comes first builds it here.
  core.ensureDirMap();
  core.live->apply(paths, static_cast<const LiveIndex::Walks*>(walks));
  core.deadCount += std::exchange(core.live->flaggedDead, 0);
  rescan_->reclaimIfDue();
}

void IndexController::queueBatch(std::vector<std::string> paths, std::function<void()> applied) {
  std::weak_ptr<IndexController> weak = weak_from_this();
  // Batches pass the live-update queue in order. Reading a new folder (a
  // tree moved in can hold hundreds of thousands of entries) happens there,
  // while searches go on; the data queue only decides what to read and then
  // merges what was read.
  core_->liveUpdates().async([weak, paths = std::move(paths), applied = std::move(applied)]() mutable {
    auto self = weak.lock();
    if (!self || self->core_->stopping) return;
    auto& core = *self->core_;
    std::vector<std::string> folders;
    core.data().sync([&] {
      if (!core.live) return;
      core.ensureDirMap();
      folders = core.live->foldersToWalk(paths);
    });
    auto walks = std::make_shared<LiveIndex::Walks>(LiveIndex::walkFolders(folders));
    core.data().async([weak, paths, walks, applied = std::move(applied)]() mutable {
      auto s = weak.lock();
      if (!s) return;
      const bool changed = s->core_->live != nullptr;
      if (changed) s->applyOnData(paths, walks.get());
      if (!changed && !applied) return;
      platform::runOnMain([weak, changed, applied = std::move(applied)] {
        auto m = weak.lock();
        if (!m) return;
        if (changed) m->core_->changed();
        if (applied) applied();
      });
    });
  });
}

void IndexController::refreshPaths(const std::vector<std::string>& paths, std::function<void()> applied) {
  if (paths.empty()) {
    if (applied) platform::runOnMain(std::move(applied));
    return;
  }
  queueBatch(paths, std::move(applied));
}

void IndexController::install(std::shared_ptr<FileIndex> index) {
  auto& core = *core_;
  core.data().sync([&] {
    core.index = std::move(index);
    core.recount();
    core.live = std::make_shared<LiveIndex>(core.index);
    core.live->buildDirMap();
    core.liveMapBuilt = true;
    core.publishOnData();
  });
}

void IndexController::startWatcher(uint64_t since, std::vector<std::string> roots) {
  std::weak_ptr<IndexController> weak = weak_from_this();
  // The watcher's queue reads its callbacks while a stream runs, and a
  // restart may come while one does: they are set once, before the first
  // stream, and never replaced.
  std::call_once(watcherCallbacksSet_, [&] {
    // Only what the index holds is watched and reported: a change in an
    // excluded tree neither costs a watch nor makes the windows search again.
    watcher_->scope = [scope = scope_](std::string_view path) { return scope->leftOut(path); };
    watcher_->onEvents = [weak](const std::vector<std::string>& paths) {
      if (auto self = weak.lock()) self->handleEventBatch(paths);
    };
    // The stream lost changes: only a rescan can find them again.
    watcher_->onOverflow = [weak] {
      if (auto self = weak.lock()) self->rescan_->rescanAfterOverflow();
    };
  });
  watcher_->start(roots, since);
  // A disk plugged in or a share mounted changes the volume list without any
  // event under the watched folders.
  if (!mountWatch_)
    mountWatch_ = std::make_unique<platform::MountWatch>([weak] {
      if (auto self = weak.lock()) self->scheduleVolumeRescan();
    });
}

std::string IndexController::streamBackend() const { return watcher_->backendName(); }

// Only the mount table tells that the volume list changed (the mount watch
// started with the stream): a changed path below /media or /mnt is a file on
// a mounted disk, and rescanning every volume for it would be absurd.
void IndexController::handleEventBatch(const std::vector<std::string>& paths) { queueBatch(paths); }

void IndexController::syncOnData(const std::function<void()>& step) {
  // Batches already handed in are applied first.
  if (!core_->data().isCurrent()) core_->liveUpdates().sync([] {});
  core_->data().sync(step);
}

void IndexController::drainForTesting() {
  core_->liveUpdates().sync([] {});
  core_->data().sync([] {});
  saver_->drain();
}

std::shared_ptr<FileIndex> IndexController::currentIndexForTesting() {
  std::shared_ptr<FileIndex> ix;
  core_->data().sync([&] { ix = core_->index; });
  return ix;
}

// ---------------------------------------------------------------- the parts' operations

void IndexController::search(const std::string& text, const FilterState& filters, SortMode sort, int limit,
                             std::function<void(SearchResponse)> completion, std::weak_ptr<const void> owner) {
  search_->search(text, filters, sort, limit, std::move(completion), std::move(owner));
}

void IndexController::findDuplicates(int limit, std::function<void(SearchResponse)> completion,
                                     std::weak_ptr<const void> owner) {
  search_->findDuplicates(limit, std::move(completion), std::move(owner));
}

void IndexController::writeSnapshot(std::shared_ptr<FileIndex> copy, std::function<void(bool)> completion,
                                    bool fromRescan) {
  saver_->write(std::move(copy), std::move(completion), fromRescan);
}

void IndexController::saveIndexThrottled() { saver_->saveThrottled(); }
void IndexController::saveIndexFinal() { saver_->saveFinal(); }
void IndexController::saveCurrentIndex(bool async) { saver_->saveCurrent(async); }
bool IndexController::saveWatchState() { return saver_->saveWatchState(); }
bool IndexController::removeIndexFile() { return saver_->removeIndexFile(); }

void IndexController::saveNow() {
  if (rescan_->running()) {
    Diary::log("выход во время индексации — индекс не сохраняю");
    // The process is about to end: the scan's workers must not be reading
    // when its static data goes away.
    rescan_->stop();
    return;
  }
  saver_->saveForExit();
}

void IndexController::rebuild() { rescan("Перестройка индекса", true); }

void IndexController::rescan(const std::string& reason, bool preserveOffline) {
  rescan_->rescan(reason, preserveOffline);
}

void IndexController::scheduleVolumeRescan() { rescan_->scheduleVolumeRescan(); }

std::optional<IndexController::NetworkState> IndexController::networkState(const std::string& mount) const {
  return network_->state(mount);
}

void IndexController::setVolumeIndexed(const std::string& mount, bool enabled) {
  network_->setVolumeIndexed(mount, enabled);
}

void IndexController::scanNetworkVolume(const std::string& mount) { network_->scanVolume(mount); }

void IndexController::startNetworkScanIfNeeded() { network_->scanInBackground(); }

int64_t IndexController::records(const std::string& mount) { return network_->records(mount); }
