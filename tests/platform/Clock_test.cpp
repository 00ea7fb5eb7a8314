/*
 * ManualClock runs scheduled tasks only when advance or runDue brings time up to their due point,
 * and each task sees now() equal to its own due time. Every schedule call returns a Timer handle;
 * cancelling, reassigning or destroying that handle drops the task. The system clock is checked
 * once for a real, short delay.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

using namespace std::chrono_literals;
using platform::ManualClock;
using platform::Timer;

TEST(ManualClock, RunsTasksWhenTheyFallDueInOrderAndSeesTheirTime) {
  ManualClock clock;
  const auto start = clock.now();
  std::string log;
  std::vector<std::chrono::milliseconds> seen;
  auto note = [&](char c) {
    return [&, c] {
      log += c;
      seen.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start));
    };
  };
  Timer late = clock.schedule(300ms, note('c'));
  Timer early = clock.schedule(100ms, note('a'));
  // Both tasks are due at 100 ms, so they run in the order they were scheduled, while the 300 ms
  // task, scheduled first, runs last.
  Timer same = clock.schedule(100ms, note('b'));  // same time: the order they were scheduled in
  clock.advance(99ms);
  EXPECT_EQ(log, "");
  EXPECT_TRUE(early.pending());
  // A task whose due time is exactly reached runs; at 99 ms nothing had run yet.
  clock.advance(1ms);
  EXPECT_EQ(log, "ab");
  EXPECT_FALSE(early.pending());
  clock.advance(1s);
  EXPECT_EQ(log, "abc");
  // The third task saw 300 ms although the advance went on to 1100 ms, so time is stepped through
  // each due point.
  EXPECT_EQ(seen, (std::vector<std::chrono::milliseconds>{100ms, 100ms, 300ms}));
  EXPECT_EQ(clock.now() - start, 1100ms);
}

TEST(ManualClock, CancelledReplacedAndDestroyedTimersDoNotRun) {
  ManualClock clock;
  int runs = 0;
  Timer cancelled = clock.schedule(10ms, [&] { runs += 1; });
  cancelled.cancel();
  Timer replaced = clock.schedule(10ms, [&] { runs += 10; });
  replaced = clock.schedule(20ms, [&] { runs += 100; });
  { Timer gone = clock.schedule(10ms, [&] { runs += 1000; }); }
  clock.advance(1s);
  // Only the 20 ms task of the reassigned handle runs, and waiting() confirms no dropped task
  // stays queued.
  EXPECT_EQ(runs, 100);
  EXPECT_EQ(clock.waiting(), 0u);
}

TEST(ManualClock, ATaskMayScheduleAgainAndItRunsWithinTheSameAdvance) {
  ManualClock clock;
  int ticks = 0;
  Timer timer;
  std::function<void()> tick = [&] {
    ++ticks;
    timer = clock.schedule(100ms, tick);
  };
  timer = clock.schedule(100ms, tick);
  clock.advance(450ms);
  // A task rescheduled inside advance runs again in the same advance: ticks at 100, 200, 300 and
  // 400 ms give 4, and the one due at 500 ms stays pending, so runDue at 450 ms adds nothing.
  EXPECT_EQ(ticks, 4);
  EXPECT_TRUE(timer.pending());
  clock.runDue();
  EXPECT_EQ(ticks, 4);
}

TEST(SystemClock, RunsAScheduledTaskAndNotACancelledOne) {
  std::mutex mu;
  std::condition_variable cv;
  bool ran = false;
  std::atomic<bool> cancelledRan{false};
  Timer cancelled = platform::systemClock().schedule(1ms, [&] { cancelledRan = true; });
  cancelled.cancel();
  Timer timer = platform::systemClock().schedule(1ms, [&] {
    std::lock_guard lk(mu);
    ran = true;
    cv.notify_all();
  });
  std::unique_lock lk(mu);
  // Generous: this waits for an event, it does not measure a delay.
  ASSERT_TRUE(cv.wait_for(lk, 60s, [&] { return ran; }));
  EXPECT_FALSE(cancelledRan.load());
}
