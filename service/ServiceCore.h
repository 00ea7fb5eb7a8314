#pragma once
// What the parts of the index service share: the index and the live index
// over it (owned by the data queue), the counts published from them for any
// thread, the queues the parts take turns on, the options with their
// defaults filled in, and the service's life, voice and stop flag.
//
// A step that runs later (on a queue, after a delay, on the main thread)
// holds the service's life while it runs and does nothing once the service
// is gone: guarded() wraps it so.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "index/FileIndex.h"
#include "platform/Clock.h"
#include "platform/Queues.h"
#include "service/IndexController.h"

class LiveIndex;
namespace platform {
class Defaults;
}

class ServiceCore {
 public:
  explicit ServiceCore(IndexController::Options options);
  ServiceCore(const ServiceCore&) = delete;
  ServiceCore& operator=(const ServiceCore&) = delete;

  // Filled in: every seam is set.
  IndexController::Options opt;
  // The service; set once it is made.
  std::weak_ptr<const void> life;
  // Told to stop for good (scans in progress end early).
  std::atomic<bool> stopping{false};
  // Main thread only; unset, nothing is said.
  std::function<void(const std::string&)> status;
  std::function<void()> indexChanged;

  platform::Defaults& defaults() const;
  platform::Clock& clock() const { return *opt.clock; }
  int64_t nowSeconds() const { return opt.now(); }
  // "excludedVolumes": the volumes the user switched off.
  std::vector<std::string> excludedVolumes() const;

  // `step` as a task that runs it only while the service exists.
  template <class F>
  auto guarded(F step) const {
    return [life = life, step = std::move(step)]() mutable {
      if (auto keep = life.lock()) step();
    };
  }
  // Runs `step` on the main thread while the service exists.
  template <class F>
  void onMain(F step) const {
    platform::runOnMain(guarded(std::move(step)));
  }
  void say(const std::string& text) const {
    if (status) status(text);
  }
  void changed() const {
    if (indexChanged) indexChanged();
  }

  // ---- owned by the data queue
  std::shared_ptr<FileIndex> index;
  std::shared_ptr<LiveIndex> live;
  bool liveMapBuilt = false;
  // Entries with the dead flag: counted at each install, then kept up as
  // batches flag more.
  int64_t deadCount = 0;
  // Builds the live index's directory map unless it is built.
  void ensureDirMap();
  // Counts the folders (published) and the dead entries.
  void recount();
  // Sets the dead flag on every entry of the first volume that matches,
  // counting those it flags.
  void markVolumeDead(const std::function<bool(const Volume&)>& which);
  // Publishes the count and the volumes; on the data queue, or from
  // anywhere through publish().
  void publishOnData();
  void publish();
  // A snapshot copy of the index, taken on the data queue.
  std::shared_ptr<FileIndex> copyIndex();

  // Bumped whenever the index is replaced or a volume dropped from it: work
  // begun on the index before does not merge into it.
  std::atomic<int64_t> epoch{0};

  // Runs on the data queue with the published volumes, before they are
  // published (the event stream's scope follows them).
  std::function<void(const FileIndex&)> onPublish;

  // ---- published, any thread
  int64_t totalCount() const;
  std::vector<Volume> volumes() const;
  int64_t folderCount() const;

  platform::SerialQueue& data() { return *dataQueue_; }
  platform::SerialQueue& work() { return *work_; }
  platform::SerialQueue& liveUpdates() { return *liveQueue_; }

 private:
  mutable std::mutex stateLock_;
  int64_t publicCount_ = 0;
  std::vector<Volume> publicVolumes_;
  int64_t folderCount_ = 0;

  // Declared last: destroyed first, so no queued step outlives the fields.
  std::unique_ptr<platform::SerialQueue> dataQueue_;
  std::unique_ptr<platform::SerialQueue> work_;
  std::unique_ptr<platform::SerialQueue> liveQueue_;
};
