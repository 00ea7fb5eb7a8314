#pragma once
// Writes the index's snapshot and the watch state beside it, one write after
// another on the snapshot queue. Keeps the throttle of the saves made while
// a network volume is read (one in flight at a time, at most one per
// interval, in the service's clock) and the user's "index file removed"
// state, under which the index in memory is not written back until a full
// rescan has replaced it.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Clock.h"
#include "platform/Queues.h"

class FileIndex;
class ServiceCore;

class SnapshotSaver {
 public:
  // `interval`: the least time between throttled saves, in seconds; read at
  // each save.
  SnapshotSaver(ServiceCore& core, const double& interval);

  std::string watchStatePath() const;

  // Writes the copy in the background; `completion` runs on the snapshot
  // queue with whether it was written. fromRescan: the copy is of an index a
  // full rescan has just put in place.
  void write(std::shared_ptr<FileIndex> copy, std::function<void(bool ok)> completion = nullptr,
             bool fromRescan = false);
  void saveThrottled();
  // Writes now, and the throttle's interval starts again from here.
  void saveFinal();
  void saveCurrent(bool async);
  // The exit-time save: a snapshot of more than 100 entries, and then the
  // watch state for it.
  void saveForExit();
  bool saveWatchState();
  bool removeIndexFile();
  // Waits until every write queued so far is done.
  void drain();

 private:
  bool guardedWrite(const std::shared_ptr<FileIndex>& copy, const std::string& path, bool fromRescan = false);
  // Writes on the snapshot queue and waits for it.
  bool writeAndWait(const std::shared_ptr<FileIndex>& copy);

  ServiceCore& core_;
  const double& interval_;

  // Set once the user removed the index file; cleared by the next write of
  // a rescan's index. Read and written on the snapshot queue.
  bool indexFileRemoved_ = false;

  std::mutex saveStateLock_;
  bool inFlight_ = false;
  // Nothing until the first save.
  std::optional<platform::Clock::TimePoint> lastIncrementalSave_;

  // Declared last: destroyed first.
  std::unique_ptr<platform::SerialQueue> snapshotQueue_;
};
