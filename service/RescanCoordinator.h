#pragma once
// Full rescans and the reclaiming of dead entries: a new index is made on the
// work queue while searches go on over the current one, then put in place on
// the data queue with the changes reported meanwhile applied again to it.
// Keeps whether a rescan runs, the changes gathered for the index being
// made, the scan's progress reports, and the delayed rescans that a changed
// volume list or lost events ask for.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "service/IndexController.h"

class FileIndex;
class LiveIndex;
class NetworkIndexer;
class ServiceCore;
class SnapshotSaver;

class RescanCoordinator {
 public:
  struct Tuning {
    const double& volumeRescanDelay;
    const double& reclaimShare;
    const int64_t& reclaimFloor;
  };
  RescanCoordinator(ServiceCore& core, SnapshotSaver& saver, NetworkIndexer& network, Tuning tuning);

  bool running() const { return scanning_.load(); }
  // Starts a rescan unless one runs; the status text is shown first.
  void begin(const std::string& statusText, bool preserveOffline);
  // The same, saying why: "<reason>: сканирую диск…".
  void rescan(const std::string& reason, bool preserveOffline);
  // Stops a running scan: its workers stop reading, and the work queue is
  // waited for (at most 3 s).
  void stop();
  void reportCount(int64_t n);
  // A rescan of the volume list after a delay; asked again meanwhile, once.
  void scheduleVolumeRescan();
  // The event stream lost changes: a rescan, asked for once until it starts.
  void rescanAfterOverflow();
  // The next rescan's index is the first of this run: once it is in place,
  // `startStream` runs on the work queue.
  void streamAfterFirstSwap(std::function<void()> startStream);

  // On the data queue, for each batch applied to the index: the paths are
  // kept for an index being made, and reclaiming starts when the dead
  // entries passed their share.
  void applied(const std::vector<std::string>& paths);
  void reclaimIfDue();

 private:
  void scanStep(bool preserveOffline);
  void swap(std::shared_ptr<FileIndex> fresh, std::shared_ptr<LiveIndex> live, IndexController::ScanResult stats,
            bool networkAfter);
  // Puts a rebuilt index and its live index (directory map built) in place
  // of the current pair, on the data queue, and applies to it the changes
  // reported since the copy it was made from.
  void adopt(std::shared_ptr<FileIndex> fresh, std::shared_ptr<LiveIndex> live);
  void reclaimStep();
  void finish(int64_t count, double seconds);

  ServiceCore& core_;
  SnapshotSaver& saver_;
  NetworkIndexer& network_;
  Tuning tuning_;

  std::atomic<bool> scanning_{false};
  std::atomic<bool> volumeCheckScheduled_{false};
  std::mutex volumeTimerLock_;
  platform::Timer volumeTimer_;
  std::atomic<bool> overflowRescanScheduled_{false};
  // Without a usable snapshot the first scan runs without an event stream;
  // the stream starts from now once that scan's index is in.
  std::atomic<bool> streamAfterFirstSwap_{false};
  std::function<void()> startStream_;
  // The scan's reports: from its one reporting thread.
  std::optional<platform::Clock::TimePoint> lastReport_;

  // Owned by the data queue. Paths applied while a rescan or a reclaim
  // builds its new index, replayed on the new index when it is put in place.
  bool collecting_ = false;
  std::vector<std::string> pathsDuringRescan_;
  bool reclaimQueued_ = false;
};
