/*
 * Fills in and keeps the service's shared state. The constructor gives every unset option a
 * default. The data-queue methods read the index's flag bytes to count folders and dead entries,
 * flag a volume's entries dead, and publish the count and volumes under stateLock_ for readers on
 * any thread. publish() and copyIndex() go through the data queue; publish() runs inline when it
 * is already on that queue.
 */
#include "service/ServiceCore.h"

#include <nlohmann/json.hpp>

#include "index/LocalCalendar.h"
#include "indexing/LiveIndex.h"
#include "indexing/Scanner.h"
#include "indexing/Snapshot.h"
#include "indexing/VolumeScanner.h"
#include "platform/Defaults.h"
#include "platform/Mounts.h"

ServiceCore::ServiceCore(IndexController::Options options)
    : opt(std::move(options)),
      index(std::make_shared<FileIndex>()),
      dataQueue_(std::make_unique<platform::SerialQueue>("vantrel.data", platform::Priority::userInitiated)),
      work_(std::make_unique<platform::SerialQueue>("vantrel.index", platform::Priority::utility)),
      liveQueue_(std::make_unique<platform::SerialQueue>("vantrel.live", platform::Priority::utility)) {
  if (!opt.discover) opt.discover = [] { return VolumeScanner::discover(); };
  if (!opt.scan)
    opt.scan = [cancel = &stopping](FileIndex& into, const std::function<void(int64_t)>& onCount) {
      const auto stats = Scanner::scan(into, 96, onCount, cancel);
      return IndexController::ScanResult{stats.seconds};
    };
  if (!opt.snapshotPath) opt.snapshotPath = [] { return Snapshot::defaultPath(); };
  if (!opt.now) opt.now = [] { return LocalCalendar::now(); };
  if (!opt.listMount) opt.listMount = [](const std::string& m) { return platform::Mounts::listNames(m); };
  if (!opt.clock) opt.clock = &platform::systemClock();
}

platform::Defaults& ServiceCore::defaults() const {
  return opt.defaults ? *opt.defaults : platform::Defaults::shared();
}

std::vector<std::string> ServiceCore::excludedVolumes() const {
  std::vector<std::string> out;
  const auto a = defaults().array("excludedVolumes");
  if (!a) return out;
  for (const auto& v : *a)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

void ServiceCore::ensureDirMap() {
  if (!live || liveMapBuilt) return;
  live->buildDirMap();
  liveMapBuilt = true;
}

void ServiceCore::recount() {
  const size_t n = index->count();
  const uint8_t* fl = index->flags.data();
  int64_t folders = 0, dead = 0;
  for (size_t i = 0; i < n; ++i) {
    folders += fl[i] & FileIndex::flagDir;
    // Any set dead bit counts as exactly one entry.
    dead += (fl[i] & FileIndex::flagDead) != 0;
  }
  // deadCount belongs to the data queue, so it is written without the lock; only the folder count
  // is published under stateLock_.
  deadCount = dead;
  std::lock_guard lk(stateLock_);
  folderCount_ = folders;
}

void ServiceCore::markVolumeDead(const std::function<bool(const Volume&)>& which) {
  const auto& vols = index->volumes;
  size_t k = 0;
  while (k < vols.size() && !which(vols[k])) ++k;
  if (k == vols.size()) return;
  const size_t n = index->count();
  const uint8_t* vp = index->vol.data();
  uint8_t* fl = index->flags.mutRange(0, n);
  int64_t flagged = 0;
  for (size_t i = 0; i < n; ++i)
    if (vp[i] == k && !(fl[i] & FileIndex::flagDead)) {
      fl[i] |= FileIndex::flagDead;
      ++flagged;
    }
  deadCount += flagged;
}

void ServiceCore::publishOnData() {
  const auto count = static_cast<int64_t>(index->count());
  // The volumes are copied here, on the data queue, before onPublish runs and before the lock is
  // taken.
  std::vector<Volume> vols = index->volumes;
  if (onPublish) onPublish(*index);
  std::lock_guard lk(stateLock_);
  publicCount_ = count;
  publicVolumes_ = std::move(vols);
}

void ServiceCore::publish() {
  if (dataQueue_->isCurrent())
    publishOnData();
  else
    dataQueue_->sync([this] { publishOnData(); });
}

std::shared_ptr<FileIndex> ServiceCore::copyIndex() {
  std::shared_ptr<FileIndex> copy;
  // Copying on the data queue means no batch changes the index while the copy is being made.
  dataQueue_->sync([&] { copy = index->snapshotCopy(); });
  return copy;
}

int64_t ServiceCore::totalCount() const {
  std::lock_guard lk(stateLock_);
  return publicCount_;
}

std::vector<Volume> ServiceCore::volumes() const {
  std::lock_guard lk(stateLock_);
  return publicVolumes_;
}

int64_t ServiceCore::folderCount() const {
  std::lock_guard lk(stateLock_);
  return folderCount_;
}
