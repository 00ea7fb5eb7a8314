#include "platform/Clock.h"

#include <algorithm>
#include <atomic>

#include "platform/Queues.h"

namespace platform {

struct TimerState {
  std::atomic<bool> live{true};
};

void Timer::cancel() {
  if (live_) live_->live.store(false);
  live_.reset();
}

bool Timer::pending() const { return live_ && live_->live.load(); }

Timer Clock::schedule(Duration delay, Task task) {
  Timer timer;
  timer.live_ = std::make_shared<TimerState>();
  // The clock holds the state, not the Timer: a cancelled or destroyed Timer
  // only flips the flag, and the armed task finds it off.
  arm(std::max(delay, Duration::zero()), [state = timer.live_, t = std::move(task)]() mutable {
    if (state->live.exchange(false)) t();
  });
  return timer;
}

namespace {

class SystemClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }

 protected:
  void arm(Duration delay, Task fire) override {
    runAfter(std::chrono::duration<double>(delay).count(), std::move(fire));
  }
};

}  // namespace

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

// Starts far from zero so that code subtracting a delay from now() never
// reaches before the clock's epoch.
ManualClock::ManualClock() : now_(TimePoint{} + std::chrono::hours(24)) {}

Clock::TimePoint ManualClock::now() const {
  std::lock_guard lk(mu_);
  return now_;
}

size_t ManualClock::waiting() const {
  std::lock_guard lk(mu_);
  return entries_.size();
}

void ManualClock::arm(Duration delay, Task fire) {
  std::lock_guard lk(mu_);
  entries_.push_back({now_ + delay, nextOrder_++, std::move(fire)});
}

void ManualClock::advance(Duration by) {
  TimePoint target;
  {
    std::lock_guard lk(mu_);
    target = now_ + std::max(by, Duration::zero());
  }
  for (;;) {
    Task fire;
    {
      std::lock_guard lk(mu_);
      auto next = std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
      });
      if (next == entries_.end() || next->due > target) {
        now_ = target;
        return;
      }
      now_ = std::max(now_, next->due);
      fire = std::move(next->fire);
      entries_.erase(next);
    }
    // Run without the lock: the task may read now() or schedule again.
    fire();
  }
}

}  // namespace platform
