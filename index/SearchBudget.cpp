#include "index/SearchBudget.h"

#include <time.h>

#include <algorithm>
#include <cmath>

namespace {

// The coarse monotonic clock: a few nanoseconds to read, a few milliseconds
// of resolution, plenty for deadlines of a second or two.
int64_t nowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

SearchBudget::SearchBudget(double seconds, std::shared_ptr<const std::atomic<uint64_t>> latest, uint64_t generation)
    : latest_(std::move(latest)), generation_(generation) {
  if (!std::isfinite(seconds) || seconds > 1e9) return;
  deadlineNs_ = nowNs() + static_cast<int64_t>(std::max(0.0, seconds) * 1e9);
}

bool SearchBudget::superseded() const {
  return latest_ && latest_->load(std::memory_order_relaxed) != generation_;
}

bool SearchBudget::check() {
  if (superseded()) return true;
  if (timedOut_.load(std::memory_order_relaxed)) return true;
  if (deadlineNs_ != INT64_MAX && nowNs() >= deadlineNs_) {
    timedOut_.store(true, std::memory_order_relaxed);
    return true;
  }
  return false;
}
