#pragma once
// How many searches the search window sent to the index service in this
// process, and the time that saved the user, roughly. Nothing of it is
// stored; every run starts at 0.
#include <chrono>
#include <cstdint>
#include <string>

class IndexStats {
 public:
  static IndexStats& shared();

  void registerSearch() { ++searches_; }
  int64_t searches() const { return searches_; }

  // 12 seconds per search plus the whole seconds since the counter was
  // made, as savedTimeText(seconds) writes it.
  std::string savedTimeText() const;
  // "46 с" up to 59 seconds, "59 мин" up to 3,599, then hours with one
  // decimal and a point ("1.0 ч").
  static std::string savedTimeText(int64_t seconds);

 private:
  IndexStats() = default;
  int64_t searches_ = 0;  // main thread only
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};
