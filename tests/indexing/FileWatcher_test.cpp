#include "indexing/FileWatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using Paths = FileWatcher::Paths;

bool waitFor(const std::function<bool()>& pred, double seconds = 15.0) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

// A stream the test drives by hand. Like the real one it calls back on the
// watcher's queue and never after it is destroyed.
struct FakeHub;
class FakeStream final : public FileWatcher::Stream {
 public:
  struct Link {
    std::mutex mu;
    bool alive = true;
    std::function<void(const Paths&)> onPaths;
    std::function<void()> onOverflow;
  };
  FakeStream(FakeHub& hub, Paths roots, platform::SerialQueue& queue, std::shared_ptr<Link> link);
  ~FakeStream() override;
  bool start() override { return true; }
  const char* backendName() const override { return "fake"; }

  Paths roots;
  platform::SerialQueue& queue;
  std::shared_ptr<Link> link;

 private:
  FakeHub& hub_;
};

struct FakeHub {
  std::mutex mu;
  int made = 0;
  int alive = 0;
  FakeStream* current = nullptr;
  bool refuse = false;

  FileWatcher::StreamFactory factory() {
    return [this](const Paths& roots, uint64_t, platform::SerialQueue& queue,
                  std::function<void(const Paths&)> onPaths,
                  std::function<void()> onOverflow, const FileWatcher::Scope&) -> std::unique_ptr<FileWatcher::Stream> {
      if (refuse) return nullptr;
      auto link = std::make_shared<FakeStream::Link>();
      link->onPaths = std::move(onPaths);
      link->onOverflow = std::move(onOverflow);
      return std::make_unique<FakeStream>(*this, roots, queue, link);
    };
  }
  // A delivery of the current stream, as the real one posts it.
  void deliver(Paths paths) {
    std::lock_guard lk(mu);
    ASSERT_NE(current, nullptr);
    current->queue.async([link = current->link, paths = std::move(paths)] {
      std::lock_guard l(link->mu);
      if (link->alive) link->onPaths(paths);
    });
  }
  void overflow() {
    std::lock_guard lk(mu);
    ASSERT_NE(current, nullptr);
    current->queue.async([link = current->link] {
      std::lock_guard l(link->mu);
      if (link->alive) link->onOverflow();
    });
  }
};

FakeStream::FakeStream(FakeHub& hub, Paths r, platform::SerialQueue& q, std::shared_ptr<Link> l)
    : roots(std::move(r)), queue(q), link(std::move(l)), hub_(hub) {
  std::lock_guard lk(hub_.mu);
  ++hub_.made;
  ++hub_.alive;
  hub_.current = this;
}

FakeStream::~FakeStream() {
  {
    std::lock_guard lk(link->mu);
    link->alive = false;
  }
  std::lock_guard lk(hub_.mu);
  --hub_.alive;
  if (hub_.current == this) hub_.current = nullptr;
}

// Collects the watcher's batches.
struct Batches {
  std::mutex mu;
  std::vector<Paths> got;
  bool offQueue = false;
  void attach(const std::shared_ptr<FileWatcher>& w) {
    FileWatcher* raw = w.get();
    w->onEvents = [this, raw](const Paths& b) {
      std::lock_guard lk(mu);
      offQueue |= !raw->queue().isCurrent();
      got.push_back(b);
    };
  }
  size_t size() {
    std::lock_guard lk(mu);
    return got.size();
  }
  Paths at(size_t i) {
    std::lock_guard lk(mu);
    return got.at(i);
  }
};

// Waits until everything queued on the watcher's queue so far has run.
void drain(FileWatcher& w) { w.queue().sync([] {}); }

}  // namespace

TEST(FileWatcher, GathersDeliveriesIntoOneBatchWithDuplicatesInOrder) {
  FakeHub hub;
  platform::ManualClock clock;
  auto w = FileWatcher::create(hub.factory(), clock);
  Batches b;
  b.attach(w);
  EXPECT_EQ(w->queue().label(), "vantrel.fsevents");
  w->start({"/"});
  EXPECT_EQ(w->backendName(), "fake");

  hub.deliver({"/a", "/b"});
  hub.deliver({"/a"});
  hub.deliver({});  // an empty delivery adds nothing
  drain(*w);
  clock.advance(200ms);
  hub.deliver({"/c"});
  drain(*w);
  // The batch is handed on 0.35 s after the first delivery, not the last.
  clock.advance(149ms);
  drain(*w);
  EXPECT_EQ(b.size(), 0u);
  clock.advance(1ms);
  drain(*w);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b.at(0), (Paths{"/a", "/b", "/a", "/c"}));

  // A delivery after the flush starts a new batch, and nothing follows it.
  hub.deliver({"/d"});
  drain(*w);
  clock.advance(350ms);
  drain(*w);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b.at(1), (Paths{"/d"}));
  clock.advance(10s);
  drain(*w);
  EXPECT_EQ(b.size(), 2u);
  std::lock_guard lk(b.mu);
  EXPECT_FALSE(b.offQueue);
}

TEST(FileWatcher, EmptyDeliveriesScheduleNothingAndUnsetCallbackDropsBatches) {
  FakeHub hub;
  platform::ManualClock clock;
  auto w = FileWatcher::create(hub.factory(), clock);
  w->start({"/"});
  hub.deliver({});
  hub.deliver({"/dropped"});  // no onEvents yet: flushed into nothing
  drain(*w);
  clock.advance(1s);
  drain(*w);

  Batches b;
  w->queue().sync([&] { b.attach(w); });
  hub.deliver({});
  drain(*w);
  EXPECT_EQ(clock.waiting(), 0u);  // no flush for an empty delivery
  clock.advance(1s);
  drain(*w);
  EXPECT_EQ(b.size(), 0u);
  hub.deliver({"/kept"});
  drain(*w);
  clock.advance(350ms);
  drain(*w);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b.at(0), (Paths{"/kept"}));  // the dropped path is gone for good
}

TEST(FileWatcher, StartReplacesTheRunningStreamAndKeepsPendingPaths) {
  FakeHub hub;
  platform::ManualClock clock;
  auto w = FileWatcher::create(hub.factory(), clock);
  Batches b;
  b.attach(w);
  w->start({"/one"});
  hub.deliver({"/before"});
  drain(*w);  // received, flush scheduled
  w->start({"/two"});
  EXPECT_EQ(hub.made, 2);
  EXPECT_EQ(hub.alive, 1);
  ASSERT_NE(hub.current, nullptr);
  EXPECT_EQ(hub.current->roots, (Paths{"/two"}));
  clock.advance(350ms);
  drain(*w);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b.at(0), (Paths{"/before"}));

  // The overflow signal is passed on, on the watcher's queue.
  std::atomic<int> overflows{0};
  std::atomic<bool> overflowOnQueue{false};
  w->onOverflow = [&] {
    overflowOnQueue = w->queue().isCurrent();
    ++overflows;
  };
  hub.overflow();
  ASSERT_TRUE(waitFor([&] { return overflows == 1; }));
  EXPECT_TRUE(overflowOnQueue);

  w->stop();
  EXPECT_EQ(hub.alive, 0);
  EXPECT_FALSE(w->isRunning());
  EXPECT_EQ(w->backendName(), "");

  // A stream that cannot be made leaves the watcher without one.
  hub.refuse = true;
  w->start({"/three"});
  EXPECT_FALSE(w->isRunning());
}

TEST(FileWatcher, DestroyedWatcherStopsItsStreamAndDeliversNothingMore) {
  FakeHub hub;
  platform::ManualClock clock;
  auto w = FileWatcher::create(hub.factory(), clock);
  auto delivered = std::make_shared<std::atomic<int>>(0);
  w->onEvents = [delivered](const Paths&) { ++*delivered; };
  w->start({"/"});
  hub.deliver({"/x"});
  drain(*w);  // a flush is scheduled
  w.reset();
  EXPECT_EQ(hub.alive, 0);
  clock.advance(1s);
  EXPECT_EQ(*delivered, 0);
}

TEST(FileWatcher, RealStreamDeliversBatchesOfChangedPaths) {
  TempDir dir;
  auto options = FileWatcher::defaultStreamOptions();
  options.backend = platform::EventStream::Backend::inotify;
  auto w = FileWatcher::create(FileWatcher::eventStreamFactory(options));
  Batches b;
  b.attach(w);
  w->start({dir.path()});
  ASSERT_TRUE(w->isRunning());
  EXPECT_EQ(w->backendName(), "inotify");
  auto seen = [&](const std::string& path) {
    std::lock_guard lk(b.mu);
    for (const auto& batch : b.got)
      for (const auto& p : batch)
        if (p == path) return true;
    return false;
  };
  // The root's watch is added on the stream's thread: probe until it works.
  ASSERT_TRUE(waitFor([&] {
    dir.write("probe", "x");
    return seen(dir / "probe");
  }));
  dir.write("one.txt", "1");
  dir.write("two.txt", "2");
  EXPECT_TRUE(waitFor([&] { return seen(dir / "one.txt") && seen(dir / "two.txt"); }));
}
