/*
 * Wraps a platform event stream behind the Stream interface and turns its deliveries into timed
 * batches. start() builds a stream through the factory, passing callbacks that route paths into
 * received() and overflow into onOverflow on the watcher's queue. Each delivery is appended to
 * pending_, and the first one after a flush arms a single clock timer. That timer posts flush()
 * back onto the queue, and flush() hands the whole batch to onEvents. streamMu_ guards stream_,
 * while pending_ and flushScheduled_ are only touched from the queue.
 */
#include "indexing/FileWatcher.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// Measured from the first delivery after a flush, not from the last one.
constexpr double kFlushDelay = 0.35;

bool debugging() { return std::getenv("VNT_DEBUG") != nullptr; }

std::string joined(const FileWatcher::Paths& paths, size_t limit) {
  std::string out;
  for (size_t i = 0; i < paths.size() && i < limit; ++i) {
    if (i) out += ", ";
    out += paths[i];
  }
  return out;
}

// Reports the stream's pointer to `seen` when made and null in the destructor body, before stream_
// itself is destroyed.
class RealStream final : public FileWatcher::Stream {
 public:
  RealStream(std::unique_ptr<platform::EventStream> s, FileWatcher::StreamSeen seen)
      : stream_(std::move(s)), seen_(std::move(seen)) {
    if (seen_) seen_(stream_.get());
  }
  ~RealStream() override {
    if (seen_) seen_(nullptr);
  }
  bool start() override { return stream_->start(); }
  const char* backendName() const override { return stream_->backendName(); }
  void rescope() override { stream_->rescope(); }

 private:
  std::unique_ptr<platform::EventStream> stream_;
  FileWatcher::StreamSeen seen_;
};

}  // namespace

platform::EventStream::Options FileWatcher::defaultStreamOptions() {
  platform::EventStream::Options o;
  o.latency = 0.4;
  o.noDefer = true;
  return o;
}

FileWatcher::StreamFactory FileWatcher::eventStreamFactory(platform::EventStream::Options options, StreamSeen seen) {
  return [options, seen](const Paths& roots, uint64_t since, platform::SerialQueue& queue,
                         std::function<void(const Paths&)> onPaths, std::function<void()> onOverflow,
                         const Scope& scope) -> std::unique_ptr<Stream> {
    auto o = options;
    // A set scope replaces any leftOut the options already carried; an unset scope keeps it.
    if (scope) o.leftOut = scope;
    auto s = platform::EventStream::create(
        roots, since, queue, [cb = std::move(onPaths)](std::vector<std::string> paths) { cb(paths); },
        std::move(onOverflow), o);
    // A null stream from create() makes the factory return null, which leaves the watcher without
    // a stream.
    if (!s) return nullptr;
    return std::make_unique<RealStream>(std::move(s), seen);
  };
}

std::shared_ptr<FileWatcher> FileWatcher::create(StreamFactory factory, platform::Clock& clock) {
  return std::shared_ptr<FileWatcher>(new FileWatcher(std::move(factory), clock));
}

FileWatcher::FileWatcher(StreamFactory factory, platform::Clock& clock)
    : factory_(std::move(factory)), clock_(clock), queue_(std::make_unique<platform::SerialQueue>("vantrel.fsevents")) {}

FileWatcher::~FileWatcher() {
  // Stopping first means no stream callback can reach a watcher whose members are being torn down.
  stop();
  if (queue_->isCurrent()) {
    // Released by a task of its own queue: the queue's thread cannot wait
    // for itself, so another thread lets it finish and winds it down.
    std::thread([q = std::move(queue_)]() mutable { q.reset(); }).detach();
  }
}

void FileWatcher::start(const Paths& roots, uint64_t since) {
  std::lock_guard lk(streamMu_);
  stream_.reset();  // stops the old stream; none of its callbacks runs after this
  if (debugging()) std::printf("FSEvents корни: %s\n", joined(roots, roots.size()).c_str());
  if (!factory_) return;
  // The stream only lives while the watcher does (the destructor stops it
  // first), so its callbacks may use the watcher without owning it.
  auto s = factory_(
      roots, since, *queue_, [this](const Paths& paths) { received(paths); },
      [this] {
        if (onOverflow) onOverflow();
      },
      scope);
  if (!s) return;
  // The stream is kept even when start() returns false, so isRunning() only tells that a stream
  // exists.
  const bool started = s->start();
  stream_ = std::move(s);
  if (debugging())
    std::printf("FSEvents старт: %s, корней %zu\n", started ? "да" : "нет", roots.size());
}

void FileWatcher::stop() {
  std::unique_ptr<Stream> old;
  {
    std::lock_guard lk(streamMu_);
    // The stream is taken out under the lock and destroyed after the lock is released.
    old = std::move(stream_);
  }
  old.reset();
}

void FileWatcher::rescope() {
  std::lock_guard lk(streamMu_);
  if (stream_) stream_->rescope();
}

bool FileWatcher::isRunning() const {
  std::lock_guard lk(streamMu_);
  return stream_ != nullptr;
}

std::string FileWatcher::backendName() const {
  std::lock_guard lk(streamMu_);
  return stream_ ? stream_->backendName() : "";
}

// The stream's callback, on the queue.
void FileWatcher::received(const Paths& paths) {
  if (debugging())
    std::printf("события: %zu: %s\n", paths.size(), joined(paths, 3).c_str());
  if (!paths.empty()) enqueue(paths);
}

void FileWatcher::enqueue(const Paths& paths) {
  pending_.insert(pending_.end(), paths.begin(), paths.end());
  // Deliveries at 0, 0.1 and 0.3 s arm one timer and all land in the batch flushed at about 0.35
  // s.
  if (flushScheduled_) return;
  flushScheduled_ = true;
  // Weak pointers keep the timer from holding the watcher alive; the watcher is checked again on
  // the queue, since it may be gone by then.
  flushTimer_ = clock_.schedule(platform::Clock::seconds(kFlushDelay), [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->queue_->async([weak] {
      if (auto s = weak.lock()) s->flush();
    });
  });
}

void FileWatcher::flush() {
  // Cleared first, so the next delivery arms a new timer; the swap leaves pending_ empty.
  flushScheduled_ = false;
  Paths batch;
  batch.swap(pending_);
  if (!batch.empty() && onEvents) onEvents(batch);
}
