#pragma once
// What the last scan of each network volume achieved, kept in the settings
// store so that it survives restarts: how many entries it left, when it
// finished, whether it covered the whole volume and under which time limit.
#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "platform/Defaults.h"

struct NetworkIndexInfo {
  using Date = std::chrono::system_clock::time_point;

  int64_t records = 0;
  Date finishedAt{};
  bool partial = false;     // the scan ended before covering the whole volume
  int64_t limitMinutes = 0; // the time limit in force; 0 when none was recorded

  // The most entries one network volume scan indexes.
  static constexpr int64_t recordCap = 2'000'000;
  static constexpr const char* defaultsKey = "networkIndexInfo";
  // The older form: mount to entry count only.
  static constexpr const char* legacyCountsKey = "networkIndexCounts";

  // Mount path to record. Entries without a readable "records" or
  // "finishedAt" (a date the clock cannot hold counts as none) are left out
  // (and left stored); a missing "partial" reads false, a missing
  // "limitMinutes" 0.
  static std::map<std::string, NetworkIndexInfo> loadAll(const platform::Defaults& store = platform::Defaults::shared());
  // Writes the mount's record, keeping every other stored entry as it is.
  static void store(const NetworkIndexInfo& info, const std::string& mount,
                    platform::Defaults& store = platform::Defaults::shared());
  // Deletes the mount's record; writes nothing when it had none.
  static void remove(const std::string& mount, platform::Defaults& store = platform::Defaults::shared());

  static double secondsSince1970(Date d);
  static Date dateFromSeconds(double seconds);

  bool operator==(const NetworkIndexInfo&) const = default;
};
