/*
 * Keeps the search count of the process in one shared instance and writes the estimated saved time
 * as short Russian text.
 */
#include "prefs/IndexStats.h"

#include <charconv>

IndexStats& IndexStats::shared() {
  static IndexStats* instance = new IndexStats;
  return *instance;
}

std::string IndexStats::savedTimeText() const {
  const auto running = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_);
  // With 3 searches and 100 seconds running, this gives 36 + 100 = 136 seconds, which is written
  // as "2 мин".
  return savedTimeText(12 * searches_ + running.count());
}

std::string IndexStats::savedTimeText(int64_t s) {
  if (s < 60) return std::to_string(s) + " с";
  if (s < 3600) return std::to_string(s / 60) + " мин";
  // Independent of the process's locale: always a point.
  char hours[32];
  const auto end = std::to_chars(hours, hours + sizeof hours, static_cast<double>(s) / 3600.0,
                                 std::chars_format::fixed, 1)
                       .ptr;
  return std::string(hours, end) + " ч";
}
