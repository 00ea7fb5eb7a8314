#pragma once
// The index service: the one owner of the in-memory index and the live index
// over it, the event watcher and the service's queues. The windows reach the
// index only through it: searches and duplicate requests are answered on the
// main thread, status texts and index-changed signals arrive there too.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "index/FileIndex.h"
#include "platform/Queues.h"
#include "service/Records.h"
#include "service/SearchResponse.h"

class LiveIndex;
class FileWatcher;
namespace platform {
class MountWatch;
}
struct QueryFilter;

namespace platform {
class Defaults;
}

class IndexController : public std::enable_shared_from_this<IndexController> {
 public:
  using Clock = std::chrono::steady_clock;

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

  // Seams for tests and benchmarks; the shared instance uses the defaults.
  struct Options {
    // The mounted volumes (default: volume discovery).
    std::function<std::vector<Volume>()> discover;
    // Fills an empty index with every mounted local volume, reporting the
    // running entry count (default: the parallel scanner, 96 tasks a volume).
    // Once `cancel` turns true (the service is shutting down) it should
    // return soon; what it returns then is dropped.
    std::function<ScanResult(FileIndex& into, const std::function<void(int64_t)>& onCount,
                             const std::atomic<bool>& cancel)>
        scan;
    // The snapshot file (default: the snapshot's default path, asked afresh).
    std::function<std::string()> snapshotPath;
    // The settings store (default: the shared one).
    platform::Defaults* defaults = nullptr;
    // The current date for query parsing and date buckets, seconds since 1970.
    std::function<int64_t()> now;
    // Makes the watcher's event stream (default: the real one).
    std::function<std::shared_ptr<FileWatcher>()> makeWatcher;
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
  bool isScanning() const { return scanning_.load(); }
  int64_t indexEpoch() const { return indexEpoch_.load(); }

  // Counts grouped with plain spaces in the user's locale ("1 000 000").
  static std::string fmt(int64_t n);
  static std::string fmt(int64_t n, const char* localeName);
  std::string indexPath() const;
  std::string watchStatePath() const;

  // After file operations: applies the changed paths to the live index.
  void refreshPaths(const std::vector<std::string>& paths);

  // Stops for good: a running scan is abandoned (its workers stop reading
  // and are waited for), the event stream stops, and queued steps finish.
  // Quitting at any moment after this is clean.
  void shutdown();

  // Search and duplicates: entered on the main thread, answered there once.
  // With an owner, the answer is dropped when the owner is gone by the time
  // it arrives (a closed window gets no late answers); it is also dropped
  // when the service itself is gone.
  void search(const std::string& text, const FilterState& filters, SortMode sort, int limit,
              std::function<void(SearchResponse)> completion, std::weak_ptr<const void> owner = {});
  void findDuplicates(int limit, std::function<void(SearchResponse)> completion,
                      std::weak_ptr<const void> owner = {});

  // Saving.
  void writeSnapshot(std::shared_ptr<FileIndex> copy, std::function<void(bool ok)> completion = nullptr);
  void saveIndexThrottled();
  void saveIndexFinal();
  void saveCurrentIndex(bool async = true);
  void saveNow();
  bool saveWatchState();

  // Full rescan.
  void rebuild();
  void rescan(const std::string& reason, bool preserveOffline);
  void scheduleVolumeRescan();
  void reportScanCount(int64_t n);

  // Start-up: loads the saved index (searchable before this returns) or
  // begins building one, then keeps the index current. Returns without
  // waiting for any scan.
  void start();

  // Installs a ready index as the current one (start-up install, and
  // benchmarks that bring their own index): publishes it and builds the
  // live index's directory map.
  void install(std::shared_ptr<FileIndex> index);
  // Starts the event stream on "/" (or the given roots) from an event id.
  void startWatcher(uint64_t since, std::vector<std::string> roots = {"/"});
  // Whether an event path lies where removable and network volumes get
  // mounted, so the volume list may have changed.
  static bool isVolumePath(std::string_view path);
  // "fanotify", "inotify", or "" while no stream runs.
  std::string streamBackend() const;
  // The watcher's batch handler.
  void handleEventBatch(const std::vector<std::string>& paths);

  // Queue access for tests and benchmarks: runs a step on the data queue and
  // waits for it.
  void syncOnData(const std::function<void()>& step);
  // Waits until every step queued so far on the live-update, data and
  // snapshot queues has run.
  void drainForTesting();
  std::shared_ptr<FileIndex> currentIndexForTesting();

  // Delays (tests shorten them).
  double volumeRescanDelay = 5.0;
  double incrementalSaveInterval = 8.0;
  double tagScanSeconds = 2.5;

 private:
  explicit IndexController(Options options);
  void publish();
  void publishOnData();
  void recountFolders();
  void scanStep(const std::string& reason, bool preserveOffline);
  void swap(std::shared_ptr<FileIndex> fresh, ScanResult stats);
  void finish(int64_t count, double seconds);
  void applyOnData(const std::vector<std::string>& paths, const void* walks = nullptr);
  // Queues a batch for the live index: new folders are read on the
  // live-update queue first, so the data queue only merges them.
  void queueBatch(std::vector<std::string> paths);
  void stopScan();
  bool guardedWrite(const std::shared_ptr<FileIndex>& copy, const std::string& path);
  void callStatus(const std::string& text);
  void callIndexChanged();
  int64_t nowSeconds() const;
  platform::Defaults& defaults() const;
  ResultRow rowFor(const FileIndex& ix, int32_t i) const;
  void answer(std::function<void(SearchResponse)> completion, SearchResponse r, std::weak_ptr<const void> owner);
  SearchResponse runSearch(const std::shared_ptr<QueryFilter>& folded, int limit, SortMode sort,
                           bool textPresent, bool sidebarActive, const std::string& text,
                           const std::shared_ptr<QueryFilter>& textOnly);

  Options opt_;

  // Owned by the data queue after start-up.
  std::shared_ptr<FileIndex> index_;
  std::shared_ptr<LiveIndex> live_;
  // Paths applied while a rescan runs; replayed on the new index at the swap.
  bool collectingForRescan_ = false;
  std::vector<std::string> pathsDuringRescan_;

  mutable std::mutex stateLock_;
  int64_t publicCount_ = 0;
  std::vector<Volume> publicVolumes_;
  int64_t folderCount_ = 0;

  std::shared_ptr<FileWatcher> watcher_;
  std::once_flag watcherCallbacksSet_;
  std::unique_ptr<platform::MountWatch> mountWatch_;

  std::mutex saveStateLock_;
  bool snapshotSaveInFlight_ = false;
  Clock::time_point lastIncrementalSave_ = Clock::time_point::min();

  std::atomic<int64_t> indexEpoch_{0};
  std::atomic<bool> volumeCheckScheduled_{false};
  std::atomic<bool> overflowRescanScheduled_{false};
  std::atomic<bool> scanning_{false};
  std::atomic<bool> stopping_{false};
  Clock::time_point lastReport_ = Clock::time_point::min();

  // Declared last: destroyed first, so no queued step outlives the fields.
  std::unique_ptr<platform::SerialQueue> snapshotQueue_;
  std::unique_ptr<platform::SerialQueue> dataQueue_;
  std::unique_ptr<platform::SerialQueue> work_;
  std::unique_ptr<platform::SerialQueue> liveQueue_;
};
