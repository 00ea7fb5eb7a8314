#pragma once
// Calendar arithmetic in the user's current calendar and time zone, in whole
// seconds since 1970 (truncated toward zero).
#include <cstdint>
#include <optional>

namespace LocalCalendar {

enum class Unit { day, month, year };

int64_t now();
// Midnight at the start of the local day that holds t.
std::optional<int64_t> startOfDay(int64_t t);
// t moved by amount days, months or years (month ends are clamped).
std::optional<int64_t> add(int64_t t, Unit unit, int amount);

}  // namespace LocalCalendar
