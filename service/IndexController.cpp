#include "service/IndexController.h"

#include <malloc.h>
#include <unistd.h>
#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <cstdio>
#include <future>

#include <nlohmann/json.hpp>

#include "index/LocalCalendar.h"
#include "index/TagIndex.h"
#include "indexing/FileWatcher.h"
#include "indexing/IndexScope.h"
#include "indexing/LiveIndex.h"
#include "indexing/Scanner.h"
#include "indexing/Snapshot.h"
#include "indexing/VolumeScanner.h"
#include "platform/Defaults.h"
#include "platform/Diary.h"
#include "platform/EventStream.h"
#include "platform/MountWatch.h"
#include "platform/Mounts.h"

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
  return std::shared_ptr<IndexController>(new IndexController(std::move(options)));
}

IndexController::IndexController(Options options)
    : opt_(std::move(options)),
      index_(std::make_shared<FileIndex>()),
      watcher_(opt_.makeWatcher ? opt_.makeWatcher() : makeWatcher(clock())),
      scope_(std::make_shared<IndexScope>()),
      snapshotQueue_(std::make_unique<platform::SerialQueue>("vantrel.snapshot", platform::Priority::utility)),
      dataQueue_(std::make_unique<platform::SerialQueue>("vantrel.data", platform::Priority::userInitiated)),
      work_(std::make_unique<platform::SerialQueue>("vantrel.index", platform::Priority::utility)),
      liveQueue_(std::make_unique<platform::SerialQueue>("vantrel.live", platform::Priority::utility)) {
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
  if (!opt_.discover) opt_.discover = [] { return VolumeScanner::discover(); };
  if (!opt_.scan)
    opt_.scan = [cancel = &stopping_](FileIndex& into, const std::function<void(int64_t)>& onCount) {
      const auto stats = Scanner::scan(into, 96, onCount, cancel);
      return ScanResult{stats.seconds};
    };
  if (!opt_.snapshotPath) opt_.snapshotPath = [] { return Snapshot::defaultPath(); };
  if (!opt_.now) opt_.now = [] { return LocalCalendar::now(); };
  if (!opt_.listMount) opt_.listMount = [](const std::string& m) { return platform::Mounts::listNames(m); };
}

IndexController::~IndexController() {
  stopping_ = true;
  if (watcher_) watcher_->stop();
}

void IndexController::stopScan() {
  stopping_ = true;
  // The scan step sees the flag, its workers stop reading within a folder
  // or two, and it ends without a swap. The wait is bounded: a scan step
  // held up elsewhere (a stuck mount) must not keep the application from
  // quitting.
  if (work_->isCurrent()) return;
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  work_->async([done] { done->set_value(); });
  finished.wait_for(std::chrono::seconds(3));
}

void IndexController::shutdown() {
  stopScan();
  if (watcher_) watcher_->stop();
  mountWatch_.reset();
  liveQueue_->sync([] {});
  dataQueue_->sync([] {});
  snapshotQueue_->sync([] {});
}

platform::Defaults& IndexController::defaults() const {
  return opt_.defaults ? *opt_.defaults : platform::Defaults::shared();
}

int64_t IndexController::nowSeconds() const { return opt_.now(); }

void IndexController::callStatus(const std::string& text) {
  if (onStatus) onStatus(text);
}

void IndexController::callIndexChanged() {
  if (onIndexChanged) onIndexChanged();
}

// ---------------------------------------------------------------- published values

int64_t IndexController::totalCount() const {
  std::lock_guard lk(stateLock_);
  return publicCount_;
}

std::vector<Volume> IndexController::volumes() const {
  std::lock_guard lk(stateLock_);
  return publicVolumes_;
}

int64_t IndexController::folderCount() const {
  std::lock_guard lk(stateLock_);
  return folderCount_;
}

void IndexController::publishOnData() {
  const auto count = static_cast<int64_t>(index_->count());
  std::vector<Volume> vols = index_->volumes;
  // The event stream watches what the index holds: when that changed, it
  // looks again. Network volumes send no events (they are neither watched
  // nor marked), so their comings and goings change nothing for it.
  std::vector<std::string> mounts;
  for (size_t k = 0; k < vols.size(); ++k)
    if (vols[k].isAvailable && !vols[k].isNetwork && k < index_->rootIndices.size() && index_->rootIndices[k] >= 0)
      mounts.push_back(vols[k].mount);
  if (scope_->update(std::move(mounts), Scanner::excludedVolumes()) && watcher_) watcher_->rescope();
  std::lock_guard lk(stateLock_);
  publicCount_ = count;
  publicVolumes_ = std::move(vols);
}

void IndexController::publish() {
  if (dataQueue_->isCurrent())
    publishOnData();
  else
    dataQueue_->sync([this] { publishOnData(); });
}

void IndexController::recountFolders() {
  const size_t n = index_->count();
  const uint8_t* fl = index_->flags.data();
  int64_t folders = 0, dead = 0;
  for (size_t i = 0; i < n; ++i) {
    folders += fl[i] & FileIndex::flagDir;
    dead += (fl[i] & FileIndex::flagDead) != 0;
  }
  deadCount_ = dead;
  std::lock_guard lk(stateLock_);
  folderCount_ = folders;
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

std::string IndexController::indexPath() const { return opt_.snapshotPath(); }

std::string IndexController::watchStatePath() const {
  const std::string p = opt_.snapshotPath();
  const auto slash = p.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : p.substr(0, slash);
  return folder + "/watch.json";
}

// ---------------------------------------------------------------- live updates

void IndexController::ensureDirMap() {
  if (!live_ || liveMapBuilt_) return;
  live_->buildDirMap();
  liveMapBuilt_ = true;
}

void IndexController::applyOnData(const std::vector<std::string>& paths, const void* walks) {
  if (collectingForRescan_) pathsDuringRescan_.insert(pathsDuringRescan_.end(), paths.begin(), paths.end());
  // A changed file may carry other tags now.
  for (const auto& p : paths) TagIndex::shared().forget(p);
  if (!live_) return;
  // A loaded index gets its directory map in the start-up step; a change
  // that comes first builds it here.
  ensureDirMap();
  live_->apply(paths, static_cast<const LiveIndex::Walks*>(walks));
  deadCount_ += std::exchange(live_->flaggedDead, 0);
  reclaimIfDue();
}

void IndexController::queueBatch(std::vector<std::string> paths, std::function<void()> applied) {
  std::weak_ptr<IndexController> weak = weak_from_this();
  // Batches pass the live-update queue in order. Reading a new folder (a
  // tree moved in can hold hundreds of thousands of entries) happens there,
  // while searches go on; the data queue only decides what to read and then
  // merges what was read.
  liveQueue_->async([weak, paths = std::move(paths), applied = std::move(applied)]() mutable {
    auto self = weak.lock();
    if (!self || self->stopping_) return;
    std::vector<std::string> folders;
    self->dataQueue_->sync([&] {
      if (!self->live_) return;
      self->ensureDirMap();
      folders = self->live_->foldersToWalk(paths);
    });
    auto walks = std::make_shared<LiveIndex::Walks>(LiveIndex::walkFolders(folders));
    self->dataQueue_->async([weak, paths, walks, applied = std::move(applied)]() mutable {
      auto s = weak.lock();
      if (!s) return;
      const bool changed = s->live_ != nullptr;
      if (changed) s->applyOnData(paths, walks.get());
      if (!changed && !applied) return;
      platform::runOnMain([weak, changed, applied = std::move(applied)] {
        auto m = weak.lock();
        if (!m) return;
        if (changed) m->callIndexChanged();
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
  dataQueue_->sync([&] {
    index_ = std::move(index);
    recountFolders();
    live_ = std::make_shared<LiveIndex>(index_);
    live_->buildDirMap();
    liveMapBuilt_ = true;
    publishOnData();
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
      auto self = weak.lock();
      if (!self || self->overflowRescanScheduled_.exchange(true)) return;
      platform::runOnMain([weak] {
        auto s = weak.lock();
        if (!s) return;
        s->overflowRescanScheduled_ = false;
        s->rescan("Перестройка индекса", true);
      });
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
void IndexController::handleEventBatch(const std::vector<std::string>& paths) {
  queueBatch(paths);
}

void IndexController::syncOnData(const std::function<void()>& step) {
  // Batches already handed in are applied first.
  if (!dataQueue_->isCurrent()) liveQueue_->sync([] {});
  dataQueue_->sync(step);
}

void IndexController::drainForTesting() {
  liveQueue_->sync([] {});
  dataQueue_->sync([] {});
  snapshotQueue_->sync([] {});
}

std::shared_ptr<FileIndex> IndexController::currentIndexForTesting() {
  std::shared_ptr<FileIndex> ix;
  dataQueue_->sync([&] { ix = index_; });
  return ix;
}

// ---------------------------------------------------------------- saving

bool IndexController::guardedWrite(const std::shared_ptr<FileIndex>& copy, const std::string& path, bool fromRescan) {
  // The user deleted the file to have the index built afresh at the next
  // start: the index in memory is the old one, so it is not written back
  // until a full rescan has replaced it.
  if (fromRescan) {
    indexFileRemoved_ = false;
  } else if (indexFileRemoved_) {
    Diary::log("файл индекса удалён — старый индекс не сохраняю до полной пересборки");
    return false;
  }
  try {
    Snapshot::save(*copy, path);
    return true;
  } catch (const std::exception& e) {
    Diary::log(std::string("индекс не сохранился: ") + e.what());
    return false;
  }
}

void IndexController::writeSnapshot(std::shared_ptr<FileIndex> copy, std::function<void(bool)> completion,
                                    bool fromRescan) {
  const std::string path = opt_.snapshotPath();
  std::weak_ptr<IndexController> weak = weak_from_this();
  snapshotQueue_->async([weak, copy = std::move(copy), path, completion = std::move(completion), fromRescan] {
    auto self = weak.lock();
    if (!self) return;
    const bool ok = self->guardedWrite(copy, path, fromRescan);
    if (completion) completion(ok);
  });
}

void IndexController::saveIndexThrottled() {
  const auto now = clock().now();
  {
    std::lock_guard lk(saveStateLock_);
    if (snapshotSaveInFlight_) return;
    if (lastIncrementalSave_ && now - *lastIncrementalSave_ < std::chrono::duration<double>(incrementalSaveInterval))
      return;
    snapshotSaveInFlight_ = true;
    lastIncrementalSave_ = now;
  }
  std::shared_ptr<FileIndex> copy;
  dataQueue_->sync([&] { copy = index_->snapshotCopy(); });
  std::weak_ptr<IndexController> weak = weak_from_this();
  writeSnapshot(copy, [weak](bool) {
    if (auto self = weak.lock()) {
      std::lock_guard lk(self->saveStateLock_);
      self->snapshotSaveInFlight_ = false;
    }
  });
}

void IndexController::saveIndexFinal() {
  std::shared_ptr<FileIndex> copy;
  dataQueue_->sync([&] { copy = index_->snapshotCopy(); });
  const std::string path = opt_.snapshotPath();
  snapshotQueue_->sync([&] { guardedWrite(copy, path); });
  std::lock_guard lk(saveStateLock_);
  snapshotSaveInFlight_ = false;
  lastIncrementalSave_ = clock().now();
}

void IndexController::saveCurrentIndex(bool async) {
  std::shared_ptr<FileIndex> copy;
  dataQueue_->sync([&] { copy = index_->snapshotCopy(); });
  if (async) {
    writeSnapshot(copy);
  } else {
    const std::string path = opt_.snapshotPath();
    snapshotQueue_->sync([&] { guardedWrite(copy, path); });
  }
}

void IndexController::saveNow() {
  if (scanning_) {
    Diary::log("выход во время индексации — индекс не сохраняю");
    // The process is about to end: the scan's workers must not be reading
    // when its static data goes away.
    stopScan();
    return;
  }
  std::shared_ptr<FileIndex> copy;
  dataQueue_->sync([&] { copy = index_->snapshotCopy(); });
  if (copy->count() > 100) {
    const std::string path = opt_.snapshotPath();
    bool ok = false;
    snapshotQueue_->sync([&] { ok = guardedWrite(copy, path); });
    // The watch state vouches for the snapshot beside it: never write it
    // for a snapshot that did not get written.
    if (ok) saveWatchState();
    return;
  }
  Diary::log("индекс пуст — сохранять нечего");
}

bool IndexController::removeIndexFile() {
  const std::string path = opt_.snapshotPath();
  bool gone = false;
  // On the snapshot queue: a write already queued lands before the removal,
  // none of the old index after it.
  snapshotQueue_->sync([&] {
    gone = ::unlink(path.c_str()) == 0 || errno == ENOENT;
    if (gone) indexFileRemoved_ = true;
  });
  return gone;
}

bool IndexController::saveWatchState() {
  const bool network = defaults().boolValue("indexNetworkVolumes").value_or(false);
  WatchState w;
  for (const auto& v : opt_.discover())
    if (!v.isNetwork || network) w.volumes.push_back(v.mount);
  w.eventId = platform::EventStream::currentEventId();
  const std::string bytes = w.encode();
  return platform::writeFileAtomically(watchStatePath(), bytes, 0600) == 0;
}

// ---------------------------------------------------------------- full rescan

void IndexController::rebuild() { rescan("Перестройка индекса", true); }

void IndexController::rescan(const std::string& reason, bool preserveOffline) {
  beginRescan(reason + ": сканирую диск…", preserveOffline);
}

void IndexController::beginRescan(const std::string& statusText, bool preserveOffline) {
  if (scanning_.exchange(true)) return;
  callStatus(statusText);
  std::weak_ptr<IndexController> weak = weak_from_this();
  work_->async([weak, preserveOffline] {
    if (auto self = weak.lock()) self->scanStep(preserveOffline);
  });
}

void IndexController::scanStep(bool preserveOffline) {
  const bool network = defaults().boolValue("indexNetworkVolumes").value_or(false);
  std::shared_ptr<FileIndex> old;
  dataQueue_->sync([&] {
    old = index_->snapshotCopy();
    // From here on, changes reported for the old index are kept for the new
    // one: the scan may already have passed the folders they touch.
    collectingForRescan_ = true;
    pathsDuringRescan_.clear();
  });
  auto fresh = std::make_shared<FileIndex>();
  fresh->reserveLike(*old);
  old.reset();
  std::weak_ptr<IndexController> weak = weak_from_this();
  const ScanResult stats = opt_.scan(*fresh, [weak](int64_t n) {
    if (auto self = weak.lock()) self->reportScanCount(n);
  });
  if (stopping_) {
    // Abandoned: nothing is swapped in, and the gate opens again.
    dataQueue_->sync([&] { collectingForRescan_ = false; });
    platform::runOnMain([weak] {
      if (auto self = weak.lock()) self->scanning_ = false;
    });
    return;
  }
  if (preserveOffline) {
    dataQueue_->sync([&] { old = index_->snapshotCopy(); });
    std::set<std::string> mounts;
    for (const auto& v : fresh->volumes) mounts.insert(v.mount);
    // A volume the user switched off is left out on purpose, not offline:
    // its entries go with this rescan.
    for (const auto& m : excludedVolumes()) mounts.insert(m);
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
  dataQueue_->async([weak, fresh, live, stats, network] {
    if (auto self = weak.lock()) self->swap(fresh, live, stats, network);
  });
}

void IndexController::adopt(std::shared_ptr<FileIndex> fresh, std::shared_ptr<LiveIndex> live) {
  TagIndex::shared().reset();
  indexEpoch_.fetch_add(1);
  index_ = std::move(fresh);
  recountFolders();
  live_ = std::move(live);
  liveMapBuilt_ = true;
  // Changes that arrived while the new index was made: it may have missed
  // them, so apply them again to it.
  collectingForRescan_ = false;
  if (!pathsDuringRescan_.empty()) {
    live_->apply(pathsDuringRescan_);
    pathsDuringRescan_.clear();
    pathsDuringRescan_.shrink_to_fit();
  }
  deadCount_ += std::exchange(live_->flaggedDead, 0);
  // The old index goes now; what was freed is handed back to the system at
  // once and again while the changes that came meanwhile settle.
  malloc_trim(0);
  for (double delay : {2.0, 6.0, 12.0, 20.0}) platform::runAfter(delay, [] { malloc_trim(0); });
  publishOnData();
}

void IndexController::swap(std::shared_ptr<FileIndex> fresh, std::shared_ptr<LiveIndex> live, ScanResult stats,
                           bool networkAfter) {
  adopt(std::move(fresh), std::move(live));
  std::weak_ptr<IndexController> weak = weak_from_this();
  writeSnapshot(
      index_->snapshotCopy(),
      [weak](bool ok) {
        // The watch state vouches for the snapshot beside it.
        if (!ok) return;
        if (auto self = weak.lock()) self->saveWatchState();
      },
      true);
  const int64_t count = static_cast<int64_t>(index_->count());
  platform::runOnMain([weak, count, seconds = stats.seconds] {
    if (auto self = weak.lock()) self->finish(count, seconds);
  });
  // The first scan of a run without a usable snapshot had no event stream:
  // from here on its index is the one to keep current.
  if (streamAfterFirstSwap_.exchange(false))
    work_->async([weak] {
      if (auto self = weak.lock()) self->startWatcher(platform::EventStream::sinceNow);
    });
  // Every network volume was carried over as unavailable (or left out): scan
  // them again. Discovery may wait for a share listing, so the loop is set
  // up on the work queue, where it runs anyway.
  if (networkAfter)
    work_->async([weak] {
      if (auto self = weak.lock()) self->scanNetworkVolumesInBackground();
    });
}

// ---------------------------------------------------------------- reclaiming dead entries

// Every deleted item keeps its entry, and every search walks it: a build
// folder that makes and removes thousands of files an hour would grow the
// index without end. Once the dead entries pass their share, a copy of the
// index without them is made on the work queue, as a rescan makes its new
// index, and put in place on the data queue the way a rescan's is; searches
// go on over the old index until then. Nothing is written: the snapshot
// saved next carries the smaller index.
void IndexController::reclaimIfDue() {
  if (reclaimQueued_ || scanning_ || stopping_ || !live_) return;
  const auto count = static_cast<int64_t>(index_->count());
  if (deadCount_ < reclaimFloor || static_cast<double>(deadCount_) < reclaimShare * static_cast<double>(count)) return;
  reclaimQueued_ = true;
  std::weak_ptr<IndexController> weak = weak_from_this();
  work_->async([weak] {
    if (auto self = weak.lock()) self->reclaimStep();
  });
}

bool IndexController::networkScanRunning() {
  std::lock_guard lk(scanGateLock_);
  return !scanningMounts_.empty();
}

void IndexController::reclaimStep() {
  // A network scan merges folders under entry numbers of the current index:
  // while one runs, or a rescan is on its way, the index stays as it is.
  std::shared_ptr<FileIndex> copy;
  std::shared_ptr<LiveIndex> basis;
  int64_t epoch = 0;
  dataQueue_->sync([&] {
    if (scanning_ || stopping_ || !live_ || networkScanRunning()) {
      reclaimQueued_ = false;
      return;
    }
    copy = index_->snapshotCopy();
    basis = live_;
    epoch = indexEpoch_.load();
    collectingForRescan_ = true;
    pathsDuringRescan_.clear();
  });
  if (!copy) return;
  auto fresh = opt_.reclaim ? opt_.reclaim(*copy) : copy->withoutDead();
  copy.reset();
  auto live = std::make_shared<LiveIndex>(fresh);
  live->buildDirMap();
  std::weak_ptr<IndexController> weak = weak_from_this();
  dataQueue_->async([weak, fresh, live, basis, epoch] {
    auto self = weak.lock();
    if (!self) return;
    self->reclaimQueued_ = false;
    // Anything but event batches changed the index meanwhile (a network
    // scan, a volume switched off, a rescan): the copy is stale, and the
    // next batch tries again.
    if (self->live_ != basis || self->indexEpoch_.load() != epoch || self->networkScanRunning() || self->stopping_) {
      self->collectingForRescan_ = false;
      self->pathsDuringRescan_.clear();
      return;
    }
    self->adopt(fresh, live);
    platform::runOnMain([weak] {
      if (auto m = weak.lock()) m->callIndexChanged();
    });
  });
}

void IndexController::finish(int64_t count, double seconds) {
  char secs[32];
  std::snprintf(secs, sizeof secs, "%.0f", seconds);
  callStatus("Готово. Записей: " + fmt(count) + ", время: " + secs + " с");
  callIndexChanged();
  scanning_ = false;
}

void IndexController::reportScanCount(int64_t n) {
  const auto now = Clock::now();
  if (lastReport_ != Clock::time_point::min() && now - lastReport_ <= std::chrono::milliseconds(700)) return;
  lastReport_ = now;
  std::weak_ptr<IndexController> weak = weak_from_this();
  platform::runOnMain([weak, n] {
    if (auto self = weak.lock()) self->callStatus("Индексирую… найдено: " + fmt(n));
  });
}

void IndexController::scheduleVolumeRescan() {
  if (volumeCheckScheduled_.exchange(true)) return;
  std::weak_ptr<IndexController> weak = weak_from_this();
  platform::runAfter(volumeRescanDelay, [weak] {
    platform::runOnMain([weak] {
      auto self = weak.lock();
      if (!self) return;
      self->volumeCheckScheduled_ = false;
      self->rescan("Обновление списка дисков", true);
    });
  });
}
