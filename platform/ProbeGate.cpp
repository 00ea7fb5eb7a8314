#include "platform/ProbeGate.h"

#include "platform/Queues.h"

namespace platform {

ProbeGate::Outcome ProbeGate::run(const std::string& key, double seconds, std::function<void()> job) {
  {
    std::lock_guard lk(state_->mu);
    if (!state_->running.insert(key).second) return Outcome::stuck;
  }
  const bool inTime = runWithTimeout(seconds, [st = state_, key, j = std::move(job)]() mutable {
    j();
    j = nullptr;
    // The place answered, however late: it may be probed again.
    std::lock_guard lk(st->mu);
    st->running.erase(key);
  });
  return inTime ? Outcome::done : Outcome::timedOut;
}

bool ProbeGate::isStuck(const std::string& key) const {
  std::lock_guard lk(state_->mu);
  return state_->running.count(key) > 0;
}

}  // namespace platform
