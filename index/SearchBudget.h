#pragma once
// The time one search request may spend, shared by every stage it runs (the
// word search, expressions and globs, path conditions, facet counts,
// duplicates), and whether a newer request from the same requester has
// replaced it. Stages stop at their next look at the budget once either is
// true, and keep what they found so far.
//
// Stages look at it by work done rather than by entries visited: a cheap
// entry test costs one unit, an expensive one (a regular expression, a
// glob, a folder's path, a file's tags) costs more, and the clock is read
// each time the units of one meter run out. So however slow each test is,
// the clock is read often enough that a stage overruns the deadline only by
// a few tests.
#include <atomic>
#include <cstdint>
#include <memory>

class SearchBudget {
 public:
  // No time limit, never replaced.
  SearchBudget() = default;
  // Ends the given number of seconds from now. With latest, the request is
  // replaced as soon as *latest no longer equals generation.
  explicit SearchBudget(double seconds, std::shared_ptr<const std::atomic<uint64_t>> latest = nullptr,
                        uint64_t generation = 0);
  SearchBudget(const SearchBudget&) = delete;
  SearchBudget& operator=(const SearchBudget&) = delete;

  // Reads the clock and the requester's latest request; true once the
  // request must stop. Safe from several threads.
  bool check();
  // Whether a look already found that the request must stop (no clock read).
  bool stopped() const { return timedOut_.load(std::memory_order_relaxed) || superseded(); }
  // Stopped by the clock.
  bool timedOut() const { return timedOut_.load(std::memory_order_relaxed); }
  // A newer request from the same requester replaced this one.
  bool superseded() const;

  // Some name could not be decided by a regular expression within the
  // matching limits, so it was left out.
  void markUndecided() { undecided_.store(true, std::memory_order_relaxed); }
  bool undecided() const { return undecided_.load(std::memory_order_relaxed); }

 private:
  int64_t deadlineNs_ = INT64_MAX;
  std::shared_ptr<const std::atomic<uint64_t>> latest_;
  uint64_t generation_ = 0;
  std::atomic<bool> timedOut_{false};
  std::atomic<bool> undecided_{false};
};

// One thread's look at a budget: counts work and reads the clock each time
// unitsPerCheck units have been spent. Not shared between threads.
class BudgetMeter {
 public:
  static constexpr int unitsPerCheck = 256;
  // What one step costs in units.
  static constexpr int entryUnits = 1;
  static constexpr int globUnits = 32;
  static constexpr int folderUnits = 8;
  // A regular expression may run up to its matching limits, a file's tags
  // need the disk: the clock is read after each.
  static constexpr int heavyUnits = unitsPerCheck;

  explicit BudgetMeter(SearchBudget* budget) : budget_(budget) {}

  // Adds work; true once the request must stop.
  bool spend(int units = entryUnits) {
    if (stop_ || !budget_) return stop_;
    left_ -= units;
    if (left_ > 0) return false;
    left_ = unitsPerCheck;
    stop_ = budget_->check();
    return stop_;
  }
  bool stopped() const { return stop_; }
  SearchBudget* budget() const { return budget_; }

 private:
  SearchBudget* budget_;
  int left_ = unitsPerCheck;
  bool stop_ = false;
};
