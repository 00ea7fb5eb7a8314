#pragma once
// The service's network volumes: their states as the settings window and the
// sidebar show them, the scans that read them folder by folder into the
// index while it stays searchable, and the gate that lets one scan a mount
// at a time. A share that stops answering never holds the main thread or
// the data queue: every listing of a mount on their behalf runs on a thread
// of its own with a time limit.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "index/FileIndex.h"
#include "platform/ProbeGate.h"
#include "service/IndexController.h"

class ServiceCore;
class SnapshotSaver;

class NetworkIndexer {
 public:
  using NetworkState = IndexController::NetworkState;
  // `probeSeconds`: how long a mount may take to list its folder; read at
  // each listing.
  NetworkIndexer(ServiceCore& core, SnapshotSaver& saver, const double& probeSeconds);

  std::optional<NetworkState> state(const std::string& mount) const;
  // Main thread.
  void setVolumeIndexed(const std::string& mount, bool enabled);
  void scanVolume(const std::string& mount);
  // Scans, one after another on the work queue, every mounted network volume
  // that is neither an available volume of the index nor switched off.
  void scanInBackground();
  // The periodic look at the mounts: starts the background scans when a
  // network volume came that the index does not hold.
  void checkMounts();
  int64_t records(const std::string& mount);
  // Whether a scan runs on some mount.
  bool running();

 private:
  std::set<std::string> availableIndexMounts();
  void runScan(const Volume& volume, bool answered);
  std::optional<size_t> probeMount(const std::string& mount);
  void setState(const std::string& mount, std::optional<NetworkState> state);
  // Drops the mount's state while its scan is the one that set it.
  bool dropScanningState(const std::string& mount);
  // Sets the scan's running total unless something else set the state since.
  bool updateScanningState(const std::string& mount, int64_t total,
                           std::chrono::system_clock::time_point startedAt);
  // Whether the progress may be shown now: at most every 500 ms.
  bool progressDue();

  ServiceCore& core_;
  SnapshotSaver& saver_;
  const double& probeSeconds_;

  mutable std::mutex networkStateLock_;
  std::map<std::string, NetworkState> networkStates_;
  // The mounts whose scan runs.
  std::mutex scanGateLock_;
  std::set<std::string> scanningMounts_;
  std::mutex progressLock_;
  std::optional<platform::Clock::TimePoint> lastProgressPublish_;
  // Listings of network mounts: no second listing of a mount is started
  // while one is stuck.
  platform::ProbeGate probes_;
};
