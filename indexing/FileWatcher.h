#pragma once
// Turns the file-system event stream into batches of changed paths for the
// index service. The watcher only collects and batches: it does not
// deduplicate and knows nothing about the index; what the stream leaves out
// (folders it does not watch, changes it does not report) the owner says
// through the scope.
//
// Two-stage batching: the stream gathers events for up to 0.4 s (the first
// one of a quiet period at once), and the watcher gathers the stream's
// deliveries for 0.35 s from the first one into one batch. A path reported
// several times in that window is in the batch several times.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/EventStream.h"
#include "platform/Queues.h"

class FileWatcher : public std::enable_shared_from_this<FileWatcher> {
 public:
  using Paths = std::vector<std::string>;

  // True for a path the owner has no use for (it, or a folder above it, is
  // left out): see platform::EventStream::Options::leftOut.
  using Scope = std::function<bool(std::string_view path)>;

  // The running stream as the watcher sees it. Destroying it stops it, and
  // after that none of its callbacks runs.
  class Stream {
   public:
    virtual ~Stream() = default;
    virtual bool start() = 0;
    virtual const char* backendName() const = 0;
    // The scope answers differently now.
    virtual void rescope() {}
  };
  // Makes a stream over the roots that delivers on `queue` and leaves out
  // what `scope` says; null when it cannot be made. Tests hand in a fake one.
  using StreamFactory = std::function<std::unique_ptr<Stream>(
      const Paths& roots, uint64_t since, platform::SerialQueue& queue,
      std::function<void(const Paths&)> onPaths, std::function<void()> onOverflow, const Scope& scope)>;

  // The real event stream: latency 0.4 s, the first event of a quiet period
  // at once, the backend chosen by `options` (VNT_STREAM by default).
  // `seen`, when set, is handed each stream made, and null when it goes:
  // tests and benchmarks look at its watches through it.
  using StreamSeen = std::function<void(platform::EventStream*)>;
  static StreamFactory eventStreamFactory(platform::EventStream::Options options = defaultStreamOptions(),
                                          StreamSeen seen = nullptr);
  static platform::EventStream::Options defaultStreamOptions();

  // The watcher's gathering of deliveries is timed by `clock`, which must
  // outlive the watcher.
  static std::shared_ptr<FileWatcher> create(StreamFactory factory = eventStreamFactory(),
                                             platform::Clock& clock = platform::systemClock());
  // Stops the stream first, so it never calls a watcher that is gone.
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  // Receives each batch on the watcher's queue; unset, batches are dropped.
  // Set by the owner before start() and not changed afterwards.
  std::function<void(const Paths&)> onEvents;
  // The stream lost events (the kernel's event queue overflowed); runs on the
  // watcher's queue after the paths gathered before it. The owner asks for
  // a rescan. Set before start(), like onEvents.
  std::function<void()> onOverflow;
  // What streams leave out; unset, nothing. Set before start(), like
  // onEvents; it is called on the stream's thread.
  Scope scope;

  // Replaces any running stream with a new one on the roots, starting after
  // the event id (nothing older can be replayed on Linux, so every stream
  // starts from now). A stream that cannot be made leaves the watcher
  // without one, silently. Called from the owner's queue; pending paths and
  // a scheduled flush are left alone.
  void start(const Paths& roots, uint64_t since = platform::EventStream::sinceNow);
  // Stops and drops the running stream, if any.
  void stop();
  // The scope answers differently now (the index holds other volumes or the
  // rules changed): the running stream looks again. Returns at once.
  void rescope();

  bool isRunning() const;
  // The running stream's backend ("fanotify", "inotify"), "" when none.
  std::string backendName() const;

  // "vantrel.fsevents": every stream callback, flush and onEvents call runs here.
  platform::SerialQueue& queue() { return *queue_; }

 private:
  FileWatcher(StreamFactory factory, platform::Clock& clock);
  void received(const Paths& paths);
  void enqueue(const Paths& paths);
  void flush();

  StreamFactory factory_;
  platform::Clock& clock_;
  // Held by pointer so that a watcher released on its own queue can hand the
  // queue to another thread to wind down.
  std::unique_ptr<platform::SerialQueue> queue_;
  mutable std::mutex streamMu_;  // start/stop on the owner's queue, backendName from anywhere
  std::unique_ptr<Stream> stream_;
  // Owned by the queue.
  Paths pending_;
  bool flushScheduled_ = false;
  // The scheduled flush: it posts the flush to the queue.
  platform::Timer flushTimer_;
};
