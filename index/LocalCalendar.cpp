/*
 * Does calendar arithmetic through ICU's Calendar in the default time zone. Each call makes a
 * fresh calendar, converts seconds to milliseconds, adjusts the calendar's fields, then reads the
 * time back and truncates it to whole seconds. Any ICU failure gives nothing.
 */
#include "index/LocalCalendar.h"

#include <unicode/calendar.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace LocalCalendar {

namespace {

std::unique_ptr<icu::Calendar> localCalendar() {
  UErrorCode st = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(st));
  if (U_FAILURE(st) || !cal) return nullptr;
  // A wall time that a clock change skips (midnight on some days in some
  // zones) means the first moment that does exist after it.
  cal->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
  return cal;
}

std::unique_ptr<icu::Calendar> calendarAt(int64_t t) {
  auto cal = localCalendar();
  if (!cal) return nullptr;
  UErrorCode st = U_ZERO_ERROR;
  // ICU works in milliseconds as a double, so t = 90 becomes 90000.0.
  cal->setTime(static_cast<UDate>(t) * 1000.0, st);
  if (U_FAILURE(st)) return nullptr;
  return cal;
}

std::optional<int64_t> secondsOf(icu::Calendar& cal) {
  UErrorCode st = U_ZERO_ERROR;
  const UDate ms = cal.getTime(st);
  if (U_FAILURE(st) || !std::isfinite(ms)) return std::nullopt;
  // trunc rounds toward zero, so -1500 ms gives -1 s, not -2.
  return static_cast<int64_t>(std::trunc(ms / 1000.0));
}

}  // namespace

// The system clock is read directly, and duration_cast truncates any fraction of a second.
int64_t now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<int64_t> startOfDay(int64_t t) {
  auto cal = calendarAt(t);
  if (!cal) return std::nullopt;
  cal->set(UCAL_HOUR_OF_DAY, 0);
  cal->set(UCAL_MINUTE, 0);
  cal->set(UCAL_SECOND, 0);
  cal->set(UCAL_MILLISECOND, 0);
  return secondsOf(*cal);
}

std::optional<int64_t> startOfDate(int year, int month, int day) {
  auto cal = localCalendar();
  if (!cal) return std::nullopt;
  // clear() resets every field, so no hour or minute from the current time leaks into the date.
  // The month is zero-based in ICU, so month 3 is passed as 2.
  cal->clear();
  cal->set(year, month - 1, day, 0, 0, 0);
  const auto t = secondsOf(*cal);
  // The lenient calendar rolls a date that does not exist over; refuse it.
  UErrorCode st = U_ZERO_ERROR;
  // Reading the fields back shows whether the date rolled over: February 30 comes back as a day in
  // March, and the call gives nothing.
  if (!t || cal->get(UCAL_EXTENDED_YEAR, st) != year || cal->get(UCAL_MONTH, st) != month - 1 ||
      cal->get(UCAL_DATE, st) != day || U_FAILURE(st))
    return std::nullopt;
  return t;
}

std::optional<int64_t> add(int64_t t, Unit unit, int amount) {
  auto cal = calendarAt(t);
  if (!cal) return std::nullopt;
  UErrorCode st = U_ZERO_ERROR;
  // ICU's add pins the day to the end of a shorter month, so January 31 plus one month lands on
  // the last day of February.
  const UCalendarDateFields field = unit == Unit::day ? UCAL_DATE : unit == Unit::month ? UCAL_MONTH : UCAL_YEAR;
  cal->add(field, amount, st);
  if (U_FAILURE(st)) return std::nullopt;
  return secondsOf(*cal);
}

}  // namespace LocalCalendar
