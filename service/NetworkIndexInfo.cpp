/*
 * Keeps one record per network mount under a single settings key: a JSON object that maps each
 * mount path to records, finishedAt, partial and limitMinutes, with the date stored as floating
 * seconds since the clock's epoch. loadAll reads the dictionary without the lock and coerces
 * loosely typed values through wholeNumber and realNumber, skipping entries it cannot read. store
 * and remove each rewrite the whole dictionary in one read-modify-write under a process-wide
 * mutex, so writers for different mounts never drop each other's entries.
 */
#include "service/NetworkIndexInfo.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

namespace {

// Scans of different volumes end on different threads at the same moment:
// each read-modify-write of the stored dictionary runs under this lock.
std::mutex& writeLock() {
  // Allocated and never deleted, so the mutex has no destructor to run at exit.
  static std::mutex* mu = new std::mutex;
  return *mu;
}

// Any number (or a boolean) as a whole number.
std::optional<int64_t> wholeNumber(const nlohmann::json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    // Unsigned values above the int64 maximum saturate to it instead of wrapping to a negative
    // count.
    return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                           : static_cast<int64_t>(u);
  }
  if (v.is_number_float()) {
    const double d = std::trunc(v.get<double>());
    if (!std::isfinite(d)) return std::nullopt;
    // 9.2e18 lies just below 2^63 (about 9.223e18), so every value that passes both bounds casts
    // without overflow; after trunc, 3.9 gives 3 and -2.7 gives -2.
    if (d >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (d <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

std::optional<double> realNumber(const nlohmann::json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (v.is_number()) return v.get<double>();
  return std::nullopt;
}

// A date the clock can hold: a damaged value such as 1e300 would wrap around
// to some day in 1677 instead.
bool representable(double seconds) {
  // The clock's largest span in seconds; values at or past it in either direction are refused
  // before dateFromSeconds converts them.
  constexpr double limit = std::chrono::duration<double>(NetworkIndexInfo::Date::duration::max()).count();
  return std::isfinite(seconds) && std::fabs(seconds) < limit;
}

}  // namespace

double NetworkIndexInfo::secondsSince1970(Date d) {
  return std::chrono::duration<double>(d.time_since_epoch()).count();
}

NetworkIndexInfo::Date NetworkIndexInfo::dateFromSeconds(double seconds) {
  // duration_cast truncates toward zero to the clock's tick, so a round trip through
  // secondsSince1970 can drop fractions finer than one tick.
  return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

std::map<std::string, NetworkIndexInfo> NetworkIndexInfo::loadAll(const platform::Defaults& store) {
  std::map<std::string, NetworkIndexInfo> out;
  const auto dict = store.dictionary(defaultsKey);
  if (!dict) return out;
  for (const auto& [mount, value] : dict->items()) {
    if (!value.is_object()) continue;
    const auto rec = value.find("records");
    const auto fin = value.find("finishedAt");
    if (rec == value.end() || fin == value.end()) continue;
    const auto records = wholeNumber(*rec);
    const auto finished = realNumber(*fin);
    // A date out of range reads as no date at all.
    if (!records || !finished || !representable(*finished)) continue;
    NetworkIndexInfo info;
    info.records = *records;
    info.finishedAt = dateFromSeconds(*finished);
    // true or any nonzero number reads as partial; a string or null reads false, like a missing
    // key.
    if (const auto p = value.find("partial"); p != value.end()) info.partial = realNumber(*p).value_or(0) != 0;
    // A non-numeric limit reads 0, and a fractional one is truncated, so 2.9 gives 2.
    if (const auto l = value.find("limitMinutes"); l != value.end()) info.limitMinutes = wholeNumber(*l).value_or(0);
    out[mount] = info;
  }
  return out;
}

void NetworkIndexInfo::store(const NetworkIndexInfo& info, const std::string& mount, platform::Defaults& store) {
  std::lock_guard lk(writeLock());
  // A missing dictionary starts as an empty object. The lock is held from this read to the set, so
  // another mount's store cannot land in between and be lost.
  nlohmann::json dict = store.dictionary(defaultsKey).value_or(nlohmann::json::object());
  dict[mount] = {{"records", info.records},
                 {"finishedAt", secondsSince1970(info.finishedAt)},
                 {"partial", info.partial},
                 {"limitMinutes", info.limitMinutes}};
  store.set(defaultsKey, std::move(dict));
}

void NetworkIndexInfo::remove(const std::string& mount, platform::Defaults& store) {
  std::lock_guard lk(writeLock());
  auto dict = store.dictionary(defaultsKey);
  // erase returns 0 when the mount had no entry; the store is left untouched then.
  if (!dict || dict->erase(mount) == 0) return;
  store.set(defaultsKey, std::move(*dict));
}
