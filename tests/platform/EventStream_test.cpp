/*
 * Exercises platform::EventStream on both the inotify and the fanotify backend. Collector gathers
 * every delivered path into a multiset, counts batches and overflows, and flags any batch that
 * arrives off its own SerialQueue. waitFor polls for conditions, because delivery is asynchronous.
 * The parameterised tests run the same scenarios on each backend and skip fanotify when create
 * returns null for lack of privilege. The inotify-only tests use the testing hooks for watch
 * count, walking and held reading to check the watch budget, folders that become readable, and
 * recovery after a queue overflow.
 */
#include "platform/EventStream.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "platform/Diary.h"
#include "support/TempDir.h"

using platform::EventStream;

namespace {

// Polls every 20 ms until the deadline (15 s by default), then checks once more, so a condition
// that became true during the last sleep still counts.
bool waitFor(const std::function<bool()>& pred, double seconds = 15.0) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

// Collects what a stream delivers.
struct Collector {
  // Every batch must be delivered on this queue; paths() records any batch that is not.
  platform::SerialQueue queue{"test.events"};
  std::mutex mu;
  // A multiset, so a path reported in several batches is counted each time; the budget test relies
  // on this to see "late" reported a second time.
  std::multiset<std::string> seen;
  int batches = 0;
  int overflows = 0;
  bool offQueue = false;

  EventStream::PathsCallback paths() {
    return [this](std::vector<std::string> batch) {
      std::lock_guard lk(mu);
      // The flag is sticky: one batch delivered off the queue keeps it true for the rest of the
      // test.
      offQueue |= !queue.isCurrent();
      ++batches;
      seen.insert(batch.begin(), batch.end());
    };
  }
  EventStream::OverflowCallback overflow() {
    return [this] {
      std::lock_guard lk(mu);
      ++overflows;
    };
  }
  bool has(const std::string& p) {
    std::lock_guard lk(mu);
    return seen.count(p) > 0;
  }
  // Waits until every path was reported.
  ::testing::AssertionResult sees(std::initializer_list<std::string> paths) {
    for (const auto& p : paths)
      if (!waitFor([&] { return has(p); })) return ::testing::AssertionFailure() << "never reported: " << p;
    return ::testing::AssertionSuccess();
  }
  std::vector<std::string> all() {
    std::lock_guard lk(mu);
    // Copies the paths under the lock, so callers can iterate without holding mu.
    return {seen.begin(), seen.end()};
  }
};

void touch(const std::string& path) {
  // "wb" creates or truncates the file, and one byte is then written, so the stream sees a create
  // or a modify.
  FILE* f = std::fopen(path.c_str(), "wb");
  // An ASSERT inside a void helper returns only from touch, not from the calling test.
  ASSERT_NE(f, nullptr) << path;
  std::fputs("x", f);
  std::fclose(f);
}

std::unique_ptr<EventStream> makeStream(EventStream::Backend backend, const std::string& root, Collector& c,
                                        size_t budget = 0) {
  EventStream::Options o;
  o.backend = backend;
  o.latency = 0.1;
  o.watchBudget = budget;
  // sinceNow asks only for events from this point on; both callbacks capture the Collector, so it
  // must outlive the stream.
  return EventStream::create({root}, EventStream::sinceNow, c.queue, c.paths(), c.overflow(), o);
}

// Runs `f` on a thread that may not read past file modes: a process with
// the right to (root) drops it there, and only there; threads made on it
// inherit that.
void withoutReadingPastModes(const std::function<void()>& f) {
  // Capabilities are held per thread on Linux, so dropping them on this thread alone leaves the
  // test process's own rights unchanged.
  std::thread t([&] {
    // Version 3 takes two data structs covering 64 capability bits; pid 0 means the calling
    // thread.
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2] = {};
    if (syscall(SYS_capget, &head, caps) == 0) {
      // Both capability numbers are below 32, so they live in caps[0]. Clearing them from the
      // effective set makes file modes apply. If capget fails, f runs with its rights unchanged.
      caps[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
      syscall(SYS_capset, &head, caps);
    }
    f();
  });
  t.join();
}

}  // namespace

TEST(EventStream, EventIdsAndBadRoots) {
  // sinceNow is the all-ones 64-bit value, so no real event id can equal it.
  EXPECT_EQ(EventStream::sinceNow, ~uint64_t{0});
  const auto a = EventStream::currentEventId();
  const auto wall = static_cast<uint64_t>(std::time(nullptr));
  // The id divided by 10^9 must lie within 5 of wall-clock seconds, so ids count nanoseconds since
  // the epoch.
  EXPECT_NEAR(static_cast<double>(a / 1000000000ull), static_cast<double>(wall), 5.0);
  EXPECT_NE(a, EventStream::sinceNow);

  Collector c;
  // An empty root list, or any relative or empty root, yields no stream at all.
  EXPECT_EQ(EventStream::create({}, EventStream::sinceNow, c.queue, c.paths(), c.overflow()), nullptr);
  EXPECT_EQ(EventStream::create({"relative/path", ""}, EventStream::sinceNow, c.queue, c.paths(), c.overflow()),
            nullptr);
}

class EventStreamBackend : public ::testing::TestWithParam<EventStream::Backend> {
 protected:
  std::unique_ptr<EventStream> open(const std::string& root, Collector& c) {
    // The stream may be null; OPEN_OR_SKIP fails that case for inotify but skips it for fanotify.
    auto s = makeStream(GetParam(), root, c);
    return s;
  }
  bool isInotify() const { return GetParam() == EventStream::Backend::inotify; }
};

// Only fanotify gets the skip, because it needs privileges the test process may lack; a null
// inotify stream is a real failure.
#define OPEN_OR_SKIP(stream, root, collector)                                                        \
  auto stream = open(root, collector);                                                               \
  if (!stream && !isInotify()) {                                                                     \
    GTEST_SKIP() << "fanotify is not permitted for this process "                                    \
                    "(it needs CAP_SYS_ADMIN and CAP_DAC_READ_SEARCH)";                              \
  }                                                                                                  \
  ASSERT_NE(stream, nullptr)

TEST_P(EventStreamBackend, ReportsFilesAndFoldersAsTheyChange) {
  TempDir dir;
  dir.write("old/sub/kept.txt");
  const std::string r = dir.path();
  Collector c;
  OPEN_OR_SKIP(stream, r, c);
  EXPECT_STREQ(stream->backendName(), isInotify() ? "inotify" : "fanotify");
  ASSERT_TRUE(stream->start());
  if (isInotify()) {
    // Watches cover the root, old and old/sub (three in all); waiting for them ensures the initial
    // walk is done before any file changes.
    ASSERT_TRUE(waitFor([&] { return stream->watchCountForTesting() == 3; }));
  }

  touch(r + "/a.txt");
  ASSERT_TRUE(mkdir((r + "/d").c_str(), 0755) == 0);
  EXPECT_TRUE(c.sees({r + "/a.txt", r + "/d"}));

  ASSERT_EQ(rename((r + "/a.txt").c_str(), (r + "/b.txt").c_str()), 0);
  touch(r + "/old/sub/new.txt");
  EXPECT_TRUE(c.sees({r + "/b.txt", r + "/old/sub/new.txt"}));
  // A rename reports the old name as well as the new one.
  EXPECT_TRUE(c.has(r + "/a.txt"));

  // A folder made after start: what happens in it later is seen.
  touch(r + "/d/inner.txt");
  EXPECT_TRUE(c.sees({r + "/d/inner.txt"}));
  // Renamed, its later events carry the new name.
  ASSERT_EQ(rename((r + "/d").c_str(), (r + "/e").c_str()), 0);
  EXPECT_TRUE(c.sees({r + "/e"}));
  touch(r + "/e/later.txt");
  EXPECT_TRUE(c.sees({r + "/e/later.txt"}));

  ASSERT_EQ(unlink((r + "/b.txt").c_str()), 0);
  ASSERT_EQ(unlink((r + "/e/inner.txt").c_str()), 0);
  ASSERT_EQ(unlink((r + "/e/later.txt").c_str()), 0);
  ASSERT_EQ(rmdir((r + "/e").c_str()), 0);
  // The deletions are reported as e/..., which shows that the watch on the renamed folder now
  // reports paths under e.
  EXPECT_TRUE(c.sees({r + "/e/inner.txt", r + "/e/later.txt"}));

  // A folder made and filled at once: its content is not missed.
  ASSERT_EQ(system(("mkdir -p '" + r + "/n/m/k' && touch '" + r + "/n/m/k/f'").c_str()), 0);
  EXPECT_TRUE(c.sees({r + "/n", r + "/n/m/k/f"}));
  touch(r + "/n/m/k/g");
  EXPECT_TRUE(c.sees({r + "/n/m/k/g"}));

  // The "r/" prefix check keeps a sibling such as r + "x" from passing as being under the root.
  for (const auto& p : c.all()) EXPECT_TRUE(p == r || p.rfind(r + "/", 0) == 0) << p;
  std::lock_guard lk(c.mu);
  EXPECT_FALSE(c.offQueue);
  EXPECT_EQ(c.overflows, 0);
}

TEST_P(EventStreamBackend, RemovedTreeReportsEveryEntry) {
  TempDir dir;
  dir.write("t/u/v/f1");
  dir.write("t/u/f2");
  const std::string r = dir.path();
  Collector c;
  OPEN_OR_SKIP(stream, r, c);
  ASSERT_TRUE(stream->start());
  if (isInotify()) {
    ASSERT_TRUE(waitFor([&] { return stream->watchCountForTesting() == 4; }));
  }
  ASSERT_EQ(system(("rm -rf '" + r + "/t'").c_str()), 0);
  // Every level of the removed tree, folders and files alike, must be reported.
  EXPECT_TRUE(c.sees({r + "/t", r + "/t/u", r + "/t/u/v", r + "/t/u/v/f1", r + "/t/u/f2"}));
}

TEST_P(EventStreamBackend, SupportFolderAndOtherFoldersStaySilent) {
  TempDir dir;
  TempDir outside;
  dir.mkdir("p/sub");
  dir.mkdir("p-x");
  const std::string r = dir.path();
  const char* oldData = std::getenv("XDG_DATA_HOME");
  const std::string saved = oldData ? oldData : "";
  // XDG_DATA_HOME points inside the root only while create runs; the stream must stay silent about
  // its support folder under data.
  setenv("XDG_DATA_HOME", (r + "/data").c_str(), 1);
  Collector c;
  auto stream = open(r, c);
  // The variable is restored right after create, so whatever the stream needs from it was read at
  // creation.
  if (oldData)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  if (!stream && !isInotify()) {
    GTEST_SKIP() << "fanotify is not permitted for this process";
  }
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(stream->start());
  if (isInotify()) {
    // root, data, p, p/sub, p-x
    ASSERT_TRUE(waitFor([&] { return stream->watchCountForTesting() == 5; }));
  }

  touch(r + "/data/vantrel/app.log");
  touch(outside / "elsewhere.txt");
  // A folder moved out of the roots is not followed there.
  ASSERT_EQ(rename((r + "/p").c_str(), (outside / "p").c_str()), 0);
  touch(outside / "p/sub/elsewhere-too.txt");
  touch(r + "/data/visible.txt");
  EXPECT_TRUE(c.sees({r + "/data/visible.txt", r + "/p"}));
  if (isInotify()) {
    // Moving p out drops the watches on p and p/sub: 5 − 2 = 3.
    EXPECT_EQ(stream->watchCountForTesting(), 3u);
  }
  for (const auto& p : c.all()) {
    // No path from the support folder, and none from outside the roots, may ever be reported.
    EXPECT_EQ(p.find("/data/vantrel"), std::string::npos) << p;
    EXPECT_EQ(p.find("elsewhere"), std::string::npos) << p;
  }

  // After stop nothing more arrives.
  stream->stop();
  const size_t before = c.all().size();
  touch(r + "/after-stop.txt");
  // 600 ms is six times the 0.1 s latency, enough time for any batch still pending to have
  // arrived.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(c.all().size(), before);
}

INSTANTIATE_TEST_SUITE_P(Backends, EventStreamBackend,
                         ::testing::Values(EventStream::Backend::inotify, EventStream::Backend::fanotify),
                         [](const auto& info) {
                           // Gives each instantiation a readable suffix in the test names.
                           return std::string(info.param == EventStream::Backend::inotify ? "inotify" : "fanotify");
                         });

TEST(EventStreamInotify, FoldersWithoutRoomAreWatchedAndCaughtUpWhenRoomFrees) {
  TempDir dir;
  dir.mkdir("w1");
  dir.mkdir("w2");
  const std::string r = dir.path();
  const std::string oldLog = Diary::path();
  Diary::setPathForTesting(dir / "app.log");

  Collector c;
  // A budget of 3 is filled exactly by the root, w1 and w2.
  auto stream = makeStream(EventStream::Backend::inotify, r, c, /*budget=*/3);
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(stream->start());
  ASSERT_TRUE(waitFor([&] { return !stream->walkingForTesting(); }));
  EXPECT_EQ(stream->watchCountForTesting(), 3u);

  // No room: the new folder is reported by its parent but gets no watch,
  // and what happens inside it goes unseen for now.
  dir.mkdir("late");
  touch(r + "/late/early.txt");
  touch(r + "/late/gone.txt");
  ASSERT_TRUE(c.sees({r + "/late"}));
  // The diary is pointed at the temp folder so the test can read it; hitting the budget writes a
  // line containing «лимит».
  ASSERT_TRUE(waitFor([&] { return readFile(dir / "app.log").find("лимит") != std::string::npos; }));
  // gone.txt is created and deleted while late has no watch, so only the catch-up can account for
  // it.
  ASSERT_EQ(unlink((r + "/late/gone.txt").c_str()), 0);
  EXPECT_EQ(stream->watchCountForTesting(), 3u);

  // A watched folder goes: the unwatched one takes its place, and is
  // reported whole (itself, for what vanished meanwhile, and what it holds).
  const size_t lateBefore = [&] {
    std::lock_guard lk(c.mu);
    return c.seen.count(r + "/late");
  }();
  // Removing w1 frees one watch slot for late, and the count returns to 3.
  ASSERT_EQ(rmdir((r + "/w1").c_str()), 0);
  EXPECT_TRUE(c.sees({r + "/late/early.txt"}));
  EXPECT_TRUE(waitFor([&] {
    std::lock_guard lk(c.mu);
    return c.seen.count(r + "/late") > lateBefore;
  }));
  EXPECT_TRUE(waitFor([&] { return stream->watchCountForTesting() == 3; }));
  touch(r + "/late/later.txt");
  EXPECT_TRUE(c.sees({r + "/late/later.txt"}));
  stream.reset();

  // Said once, however often room runs out.
  const std::string log = readFile(dir / "app.log");
  size_t lines = 0;
  // Counts each occurrence of «лимит» in the whole log; exactly one is expected.
  for (size_t at = log.find("лимит"); at != std::string::npos; at = log.find("лимит", at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << log;
  // Points the diary back where it was, so later tests log to the same place as before.
  Diary::setPathForTesting(oldLog);
}

TEST(EventStreamInotify, AFolderThatBecomesReadableIsWatchedAndReported) {
  TempDir dir;
  dir.write("locked/before.txt", "b");
  dir.mkdir("locked/inner");
  const std::string r = dir.path();
  // Mode 0 makes locked unreadable to any thread that is subject to file modes.
  ASSERT_EQ(chmod((r + "/locked").c_str(), 0), 0);
  Collector c;
  std::unique_ptr<EventStream> stream;
  // Made and started where file modes hold, as for a user without the
  // right to read past them: the stream's thread inherits that.
  withoutReadingPastModes([&] {
    stream = makeStream(EventStream::Backend::inotify, r, c);
    if (stream) stream->start();
  });
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(waitFor([&] { return !stream->walkingForTesting(); }));
  // A count of 1 means only the root is watched because locked could not be read; any other count
  // means modes were bypassed and the test proves nothing.
  if (stream->watchCountForTesting() != 1u) GTEST_SKIP() << "this process reads folders whatever their mode";

  ASSERT_EQ(chmod((r + "/locked").c_str(), 0755), 0);
  // After the chmod, locked and the entries it already held are reported, even though before.txt
  // was written before the stream started.
  EXPECT_TRUE(c.sees({r + "/locked", r + "/locked/before.txt", r + "/locked/inner"}));
  // The root, locked and locked/inner make three watches.
  EXPECT_TRUE(waitFor([&] { return stream->watchCountForTesting() == 3; }));
  touch(r + "/locked/later.txt");
  touch(r + "/locked/inner/deeper.txt");
  EXPECT_TRUE(c.sees({r + "/locked/later.txt", r + "/locked/inner/deeper.txt"}));
}

TEST(EventStreamInotify, OverflowIsSignalledAndNewFoldersAreWatchedAgain) {
  TempDir dir;
  const std::string r = dir.path();
  Collector c;
  auto stream = makeStream(EventStream::Backend::inotify, r, c);
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(stream->start());
  ASSERT_TRUE(waitFor([&] { return stream->watchCountForTesting() == 1; }));

  // Falls back to 16384 when the proc file is missing or unreadable.
  long queued = 16384;
  if (FILE* f = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
    if (std::fscanf(f, "%ld", &queued) != 1) queued = 16384;
    std::fclose(f);
  }
  // Above 100000, creating queued + 100 files would take too long for a test.
  if (queued > 100000) GTEST_SKIP() << "the inotify queue is too long to overflow in a test: " << queued;

  // Pausing reads lets the queued + 100 create events pile up in the kernel queue until it
  // overflows.
  stream->holdReadingForTesting(true);
  for (long i = 0; i < queued + 100; ++i) touch(r + "/f" + std::to_string(i));
  // Its creation is lost in the overflow; only the re-walk can watch it.
  dir.mkdir("late");
  stream->holdReadingForTesting(false);

  ASSERT_TRUE(waitFor([&] {
    std::lock_guard lk(c.mu);
    return c.overflows > 0;
  }));
  // After the overflow the stream walks the tree again, so the root and late make two watches.
  ASSERT_TRUE(waitFor([&] { return stream->watchCountForTesting() == 2; }));
  touch(r + "/late/seen.txt");
  EXPECT_TRUE(c.sees({r + "/late/seen.txt"}));
}
