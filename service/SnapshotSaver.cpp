#include "service/SnapshotSaver.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "index/FileIndex.h"
#include "indexing/Snapshot.h"
#include "platform/Defaults.h"
#include "platform/Diary.h"
#include "platform/EventStream.h"
#include "service/ServiceCore.h"

SnapshotSaver::SnapshotSaver(ServiceCore& core, const double& interval)
    : core_(core),
      interval_(interval),
      snapshotQueue_(std::make_unique<platform::SerialQueue>("vantrel.snapshot", platform::Priority::utility)) {}

std::string SnapshotSaver::watchStatePath() const {
  const std::string p = core_.opt.snapshotPath();
  const auto slash = p.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : p.substr(0, slash);
  return folder + "/watch.json";
}

bool SnapshotSaver::guardedWrite(const std::shared_ptr<FileIndex>& copy, const std::string& path, bool fromRescan) {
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

bool SnapshotSaver::writeAndWait(const std::shared_ptr<FileIndex>& copy) {
  const std::string path = core_.opt.snapshotPath();
  bool ok = false;
  snapshotQueue_->sync([&] { ok = guardedWrite(copy, path); });
  return ok;
}

void SnapshotSaver::write(std::shared_ptr<FileIndex> copy, std::function<void(bool)> completion, bool fromRescan) {
  const std::string path = core_.opt.snapshotPath();
  snapshotQueue_->async(
      core_.guarded([this, copy = std::move(copy), path, completion = std::move(completion), fromRescan] {
        const bool ok = guardedWrite(copy, path, fromRescan);
        if (completion) completion(ok);
      }));
}

void SnapshotSaver::saveThrottled() {
  const auto now = core_.clock().now();
  {
    std::lock_guard lk(saveStateLock_);
    if (inFlight_) return;
    if (lastIncrementalSave_ && now - *lastIncrementalSave_ < std::chrono::duration<double>(interval_)) return;
    inFlight_ = true;
    lastIncrementalSave_ = now;
  }
  write(core_.copyIndex(), [this](bool) {
    std::lock_guard lk(saveStateLock_);
    inFlight_ = false;
  });
}

void SnapshotSaver::saveFinal() {
  writeAndWait(core_.copyIndex());
  std::lock_guard lk(saveStateLock_);
  inFlight_ = false;
  lastIncrementalSave_ = core_.clock().now();
}

void SnapshotSaver::saveCurrent(bool async) {
  auto copy = core_.copyIndex();
  if (async)
    write(std::move(copy));
  else
    writeAndWait(copy);
}

void SnapshotSaver::saveForExit() {
  auto copy = core_.copyIndex();
  if (copy->count() > 100) {
    // The watch state vouches for the snapshot beside it: never write it
    // for a snapshot that did not get written.
    if (writeAndWait(copy)) saveWatchState();
    return;
  }
  Diary::log("индекс пуст — сохранять нечего");
}

bool SnapshotSaver::removeIndexFile() {
  const std::string path = core_.opt.snapshotPath();
  bool gone = false;
  // On the snapshot queue: a write already queued lands before the removal,
  // none of the old index after it.
  snapshotQueue_->sync([&] {
    gone = ::unlink(path.c_str()) == 0 || errno == ENOENT;
    if (gone) indexFileRemoved_ = true;
  });
  return gone;
}

bool SnapshotSaver::saveWatchState() {
  const bool network = core_.defaults().boolValue("indexNetworkVolumes").value_or(false);
  IndexController::WatchState w;
  for (const auto& v : core_.opt.discover())
    if (!v.isNetwork || network) w.volumes.push_back(v.mount);
  w.eventId = platform::EventStream::currentEventId();
  const std::string bytes = w.encode();
  return platform::writeFileAtomically(watchStatePath(), bytes, 0600) == 0;
}

void SnapshotSaver::drain() { snapshotQueue_->sync([] {}); }
