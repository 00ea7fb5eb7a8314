#pragma once
// Calendar arithmetic in the user's current calendar and time zone, in whole
// seconds since 1970 (truncated toward zero).
#include <cstdint>
#include <optional>

namespace LocalCalendar {

enum class Unit { day, month, year };

int64_t now();
// The first instant of the local day that holds t: midnight, or the first
// moment after it when a clock change skips midnight that day.
std::optional<int64_t> startOfDay(int64_t t);
// The first instant of a local calendar date (month 1 to 12), in the same
// sense; nothing when the date does not exist.
std::optional<int64_t> startOfDate(int year, int month, int day);
// t moved by amount days, months or years (month ends are clamped).
std::optional<int64_t> add(int64_t t, Unit unit, int amount);

}  // namespace LocalCalendar
