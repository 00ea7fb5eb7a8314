#pragma once
// The one seam for time. Code that waits — a postponed re-search, a save held
// back so that a burst of changes is written once, the watcher gathering events
// before it hands them on — asks a Clock for the time and for a timer instead
// of reading the system clock or arming a timer of its own. The application
// passes the real clock; a test passes a ManualClock and moves time forward
// with advance(), so that "nothing happens before 2 s, it happens at 2 s" is
// shown in microseconds and cannot flake on a loaded machine.
//
//   platform::ManualClock clock;
//   Thing thing(clock);             // Thing keeps a Clock& and a Timer
//   thing.poke();                   // arms clock.schedule(2s, ...)
//   clock.advance(1999ms);          // nothing yet
//   clock.advance(1ms);             // the task runs, here, on this thread
//
// Where a timer's task runs is the clock's business: systemClock() runs it on
// the shared worker pool, mainThreadClock() (platform/qt/MainClock.h) on the
// GUI thread, a ManualClock inside advance(). A task that must reach a queue
// of its own posts itself there.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

class Clock;
struct TimerState;

// A scheduled task, cancelled when the Timer is cancelled, replaced or
// destroyed. A task that has already started runs to its end. Move-only.
class Timer {
 public:
  Timer() = default;
  ~Timer() { cancel(); }
  Timer(Timer&& other) noexcept = default;
  Timer& operator=(Timer&& other) noexcept {
    if (this != &other) {
      cancel();
      live_ = std::move(other.live_);
    }
    return *this;
  }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void cancel();
  // True from schedule() until the task starts or is cancelled.
  bool pending() const;

 private:
  friend class Clock;
  std::shared_ptr<TimerState> live_;
};

class Clock {
 public:
  using Duration = std::chrono::steady_clock::duration;
  using TimePoint = std::chrono::steady_clock::time_point;
  using Task = std::function<void()>;

  virtual ~Clock() = default;
  // A delay given in seconds (negative: none), as the clock counts it.
  static Duration seconds(double s) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s > 0 ? s : 0.0));
  }
  // Monotonic time: only differences mean anything.
  virtual TimePoint now() const = 0;
  // Runs the task once, no earlier than `delay` from now, unless the returned
  // Timer is cancelled or destroyed first. Keep the Timer for as long as the
  // task may run.
  Timer schedule(Duration delay, Task task);

 protected:
  // Arms the clock's own timer; `fire` runs the task if its Timer is still live.
  virtual void arm(Duration delay, Task fire) = 0;
};

// Steady time; timers run on the shared worker pool.
Clock& systemClock();

// Time that moves only when a test moves it. Timers run inside advance() on
// the caller's thread, in the order they fall due, each seeing now() at its own
// due time; a task may schedule more, and those run too if they fall due
// within the same advance. Safe to schedule from other threads.
class ManualClock final : public Clock {
 public:
  ManualClock();
  TimePoint now() const override;
  void advance(Duration by);
  // Runs what is due at the current time without moving it.
  void runDue() { advance(Duration::zero()); }
  // Tasks waiting, cancelled ones included until their due time passes.
  size_t waiting() const;

 protected:
  void arm(Duration delay, Task fire) override;

 private:
  struct Entry {
    TimePoint due;
    uint64_t order;
    Task fire;
  };
  mutable std::mutex mu_;
  TimePoint now_;
  uint64_t nextOrder_ = 0;
  std::vector<Entry> entries_;
};

}  // namespace platform
