#pragma once
// The index service: the one owner of the in-memory index and the live index
// over it, the event watcher and the service's queues. The windows reach the
// index only through it: searches and duplicate requests are answered on the
// main thread, status texts and index-changed signals arrive there too.
//
// The work is done by its parts, each with its own state and lock: the search
// pipeline, the snapshot saver, the network indexer and the rescan
// coordinator, over the index they share (ServiceCore). The service itself
// keeps the event watcher, the live updates and the start-up.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/FileIndex.h"
#include "platform/Clock.h"
#include "service/Records.h"
#include "service/SearchResponse.h"

class IndexScope;
class FileWatcher;
class NetworkIndexer;
class RescanCoordinator;
class SearchPipeline;
class ServiceCore;
class SnapshotSaver;
namespace platform {
class MountWatch;
}
namespace platform {
class Defaults;
}

class IndexController : public std::enable_shared_from_this<IndexController> {
 public:
  // What the event stream had seen when the watch-state file was written, and
  // which volumes were mounted then.
  struct WatchState {
    uint64_t eventId = 0;
    std::vector<std::string> volumes;
    std::string encode() const;
    // Both keys with their types, else nothing.
    static std::optional<WatchState> decode(std::string_view bytes);
  };

  // What a full scan reports back.
  struct ScanResult {
    double seconds = 0;
  };

  // The indexing state of one network volume; the raw values are the texts
  // the settings window and the sidebar show.
  class VolumeIndexState {
   public:
    enum Value : uint8_t { notIndexed, scanning, ready, unavailable };
    constexpr VolumeIndexState(Value v) : v_(v) {}  // NOLINT: a state is its case
    constexpr Value value() const { return v_; }
    constexpr bool operator==(const VolumeIndexState&) const = default;
    std::string_view rawValue() const;
    // Exactly one of the four texts, else nothing.
    static std::optional<VolumeIndexState> fromRawValue(std::string_view raw);

   private:
    Value v_;
  };

  // A network mount's state: entries merged so far (or by the finished scan),
  // and while scanning, when the scan began.
  struct NetworkState {
    VolumeIndexState state = VolumeIndexState::notIndexed;
    int64_t records = 0;
    std::optional<std::chrono::system_clock::time_point> startedAt;
    bool operator==(const NetworkState&) const = default;
  };

  // Seams for tests and benchmarks; the shared instance uses the defaults.
  struct Options {
    // The mounted volumes (default: volume discovery).
    std::function<std::vector<Volume>()> discover;
    // Fills an empty index with every mounted local volume, reporting the
    // running entry count (default: the parallel scanner, 96 tasks a volume,
    // which stops reading soon after shutdown() or an exit-time saveNow()).
    std::function<ScanResult(FileIndex& into, const std::function<void(int64_t)>& onCount)> scan;
    // The snapshot file (default: the snapshot's default path, asked afresh).
    std::function<std::string()> snapshotPath;
    // The settings store (default: the shared one).
    platform::Defaults* defaults = nullptr;
    // The current date for query parsing and date buckets, seconds since 1970.
    std::function<int64_t()> now;
    // Makes the watcher's event stream (default: the real one).
    std::function<std::shared_ptr<FileWatcher>()> makeWatcher;
    // Lists the names in a network volume's mount folder (default: a plain
    // listing). It may block for as long as the share does; the service
    // only ever calls it on a thread of its own, with a time limit.
    std::function<std::vector<std::string>(const std::string& mount)> listMount;
    // Makes the index that replaces the current one when its dead entries
    // are reclaimed, from a copy of it (default: the copy without its dead
    // entries). Runs on the work queue while searches go on.
    std::function<std::shared_ptr<FileIndex>(const FileIndex& copy)> reclaim;
    // Times the save throttle and the watcher's gathering of events
    // (default: the system clock); it must outlive the service.
    platform::Clock* clock = nullptr;
  };

  static IndexController& shared();
  static std::shared_ptr<IndexController> make();
  static std::shared_ptr<IndexController> make(Options options);
  ~IndexController();

  // Callbacks, set on the main thread before start; called only there.
  std::function<void(const std::string&)> onStatus;
  std::function<void()> onIndexChanged;

  // Published values for the windows.
  int64_t totalCount() const;
  std::vector<Volume> volumes() const;
  int64_t folderCount() const;
  bool isScanning() const;
  int64_t indexEpoch() const;

  // Counts grouped with plain spaces in the user's locale ("1 000 000").
  static std::string fmt(int64_t n);
  static std::string fmt(int64_t n, const char* localeName);
  std::string indexPath() const;
  std::string watchStatePath() const;

  // After file operations: applies the changed paths to the live index, as
  // the event stream's are. `applied`, when given, runs on the main thread
  // once they are in (also when there was no live index to put them in): a
  // search asked for from there sees them. A search asked for before that
  // may not: the paths pass the live-update queue first.
  void refreshPaths(const std::vector<std::string>& paths, std::function<void()> applied = nullptr);

  // Whether the service was told to stop (scans in progress end early).
  bool stopRequested() const;
  // Stops for good: a running scan is abandoned (its workers stop reading
  // and are waited for), the event stream stops, and queued steps finish.
  // Quitting at any moment after this is clean.
  void shutdown();

  // Search and duplicates: entered on the main thread, answered there once.
  // With an owner, the answer is dropped when the owner is gone by the time
  // it arrives (a closed window gets no late answers); it is also dropped
  // when the service itself is gone. Each request runs within searchSeconds
  // on the data queue, all its stages together, and its answer notes when it
  // was cut short. A search from an owner that has since sent a newer search
  // stops at once (or at its next look at the clock) and is answered with
  // an empty response marked dropped.
  void search(const std::string& text, const FilterState& filters, SortMode sort, int limit,
              std::function<void(SearchResponse)> completion, std::weak_ptr<const void> owner = {});
  void findDuplicates(int limit, std::function<void(SearchResponse)> completion,
                      std::weak_ptr<const void> owner = {});

  // Saving.
  // fromRescan: the copy is of an index a full rescan has just swapped in.
  void writeSnapshot(std::shared_ptr<FileIndex> copy, std::function<void(bool ok)> completion = nullptr,
                     bool fromRescan = false);
  void saveIndexThrottled();
  void saveIndexFinal();
  void saveCurrentIndex(bool async = true);
  void saveNow();
  bool saveWatchState();
  // Deletes the index file, so that the next start builds the index anew.
  // From then on no snapshot of the index in memory is written (each
  // skipped save logs a line) until a full rescan has been swapped in. True
  // when no file is left at the path.
  bool removeIndexFile();

  // Full rescan.
  void rebuild();
  void rescan(const std::string& reason, bool preserveOffline);
  void scheduleVolumeRescan();

  // Start-up, once per process on the main thread after onStatus and
  // onIndexChanged are set: loads and installs the saved index (searchable
  // before this returns) or begins building one, then keeps the index
  // current. Returns without waiting for any scan.
  void start();

  // Network volumes. All on the main thread.
  // A copy of the mount's state (the mount text compared exactly); nothing
  // when the service keeps none for it.
  std::optional<NetworkState> networkState(const std::string& mount) const;
  // Switches one network volume on or off ("excludedVolumes"); off also
  // forgets its records, drops its entries and saves. Then looks for network
  // volumes to scan.
  void setVolumeIndexed(const std::string& mount, bool enabled);
  // Scans one mounted network volume in the background unless its scan runs.
  // A mount that lists fewer than 3 names, or does not answer in time, is
  // marked unavailable instead.
  void scanNetworkVolume(const std::string& mount);
  // Scans, one after another in the background, every mounted network volume
  // that is neither an available volume of the index nor switched off.
  void startNetworkScanIfNeeded();
  // Live entries of the indexed volume with this mount; 0 when none.
  int64_t records(const std::string& mount);

  // Installs a ready index as the current one (start-up install, and
  // benchmarks that bring their own index): publishes it and builds the
  // live index's directory map.
  void install(std::shared_ptr<FileIndex> index);
  // Starts the event stream on "/" (or the given roots) from an event id.
  void startWatcher(uint64_t since, std::vector<std::string> roots = {"/"});
  // "fanotify", "inotify", or "" while no stream runs.
  std::string streamBackend() const;
  // The watcher's batch handler.
  void handleEventBatch(const std::vector<std::string>& paths);

  // Queue access for tests and benchmarks: runs a step on the data queue,
  // after every batch handed in so far, and waits for it.
  void syncOnData(const std::function<void()>& step);
  // Waits until every step queued so far on the live-update, data and
  // snapshot queues has run.
  void drainForTesting();
  std::shared_ptr<FileIndex> currentIndexForTesting();

  // Delays (tests shorten them).
  double volumeRescanDelay = 5.0;
  double incrementalSaveInterval = 8.0;
  double tagScanSeconds = 2.5;
  double searchSeconds = 2.0;
  double volumeWatchInterval = 15.0;
  // How long a network mount may take to list its folder before it counts
  // as not answering.
  double networkProbeSeconds = 5.0;
  // Dead entries are reclaimed in the background once they make up this
  // share of the index and number at least reclaimFloor.
  double reclaimShare = 0.10;
  int64_t reclaimFloor = 16'384;

 private:
  explicit IndexController(Options options);
  void installLoaded(std::shared_ptr<FileIndex> loaded);
  void startupStep(bool network, std::optional<WatchState> saved);
  void migrateNetworkIndexInfoIfNeeded();
  void recordNetworkSources();
  void startVolumeWatch();
  void scheduleVolumeWatchTick();
  // The event stream watches what the index holds; on the data queue.
  void rescope(const FileIndex& index);
  void applyOnData(const std::vector<std::string>& paths, const void* walks = nullptr);
  // Queues a batch for the live index: new folders are read on the
  // live-update queue first, so the data queue only merges them.
  void queueBatch(std::vector<std::string> paths, std::function<void()> applied = nullptr);
  platform::Defaults& defaults() const;

  // Declared first: the parts below use it.
  std::unique_ptr<ServiceCore> core_;
  std::unique_ptr<SnapshotSaver> saver_;
  std::unique_ptr<SearchPipeline> search_;
  std::unique_ptr<NetworkIndexer> network_;
  std::unique_ptr<RescanCoordinator> rescan_;

  std::shared_ptr<FileWatcher> watcher_;
  std::once_flag watcherCallbacksSet_;
  // What the index holds, for the watcher; updated whenever values are published.
  std::shared_ptr<IndexScope> scope_;
  std::unique_ptr<platform::MountWatch> mountWatch_;
  // Start-up's delayed steps and the volume watch's next tick, on the
  // service's clock; set and replaced on the main thread only.
  platform::Timer scanNetworkTimer_, networkStartTimer_, volumeWatchTimer_;
};
