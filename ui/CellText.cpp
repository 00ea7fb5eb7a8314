/*
 * Turns a row's raw values into cell texts: bytes to QStrings, sizes in 1024 steps through ICU
 * number formatters for Russian, folders with home shortened to "~", and dates through ICU date or
 * relative formatters. The two number formatters are statics shared by all threads, while the date
 * formatters sit in a per-thread DateFormats built on first use. refreshDateFormats only bumps a
 * counter; each thread throws its formatters away on its next date call. Relative dates fall back
 * to the full pattern when ICU fails.
 */
#include "ui/CellText.h"

#include <QTextDocument>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "prefs/SettingChoices.h"

namespace CellText {

namespace {

QString fromUnicode(const icu::UnicodeString& s) {
  return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

const icu::number::LocalizedNumberFormatter& sizeFormatter(int maxFraction) {
  static const auto make = [](int digits) {
    return icu::number::NumberFormatter::withLocale(icu::Locale("ru"))
        .grouping(UNUM_GROUPING_OFF)
        .precision(icu::number::Precision::maxFraction(digits))
        .roundingMode(UNUM_ROUND_HALFEVEN);
  };
  // Built once, on the first call from any thread; any nonzero maxFraction selects the one-decimal
  // formatter.
  static const icu::number::LocalizedNumberFormatter whole = make(0), tenths = make(1);
  return maxFraction == 0 ? whole : tenths;
}

// The formatters of the date modes, made on first use on each thread.
struct DateFormats {
  std::unique_ptr<icu::TimeZone> zone;
  std::unique_ptr<icu::SimpleDateFormat> full, shortDate;
  std::unique_ptr<icu::RelativeDateTimeFormatter> relative;
  std::unique_ptr<icu::Calendar> calendar;
};

std::atomic<int> generation{0};

DateFormats& dateFormats() {
  thread_local DateFormats formats;
  thread_local int madeFor = -1;
  // After refreshDateFormats moves generation from 0 to 1, a thread whose madeFor is 0 drops every
  // formatter, zone included, on its next call.
  if (madeFor != generation.load()) {
    formats = DateFormats{};
    madeFor = generation.load();
  }
  // Detected afresh after each reset, so a changed TZ takes effect.
  if (!formats.zone) formats.zone.reset(icu::TimeZone::detectHostTimeZone());
  return formats;
}

icu::SimpleDateFormat* pattern(std::unique_ptr<icu::SimpleDateFormat>& slot, const char16_t* text,
                               const icu::TimeZone& zone) {
  // On a failed build the slot stays empty and null is returned, so the next call tries again.
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    auto f = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(text), icu::Locale::getDefault(), status);
    if (U_FAILURE(status)) return nullptr;
    f->setTimeZone(zone);
    f->setLenient(false);
    slot = std::move(f);
  }
  return slot.get();
}

// The largest calendar unit in which the two moments differ, counted the
// way a calendar steps (years, months, weeks, days, hours, minutes,
// seconds), with its signed count.
std::optional<std::pair<double, URelativeDateTimeUnit>> relativeStep(DateFormats& f, UDate date, UDate now) {
  if (!f.calendar) {
    UErrorCode status = U_ZERO_ERROR;
    f.calendar.reset(icu::Calendar::createInstance(*f.zone, icu::Locale("ru"), status));
    if (U_FAILURE(status)) {
      f.calendar.reset();
      return std::nullopt;
    }
  }
  // Ordered from largest to smallest so the first nonzero difference is the one reported.
  static const std::pair<UCalendarDateFields, URelativeDateTimeUnit> steps[] = {
      {UCAL_YEAR, UDAT_REL_UNIT_YEAR},   {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
      {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK}, {UCAL_DATE, UDAT_REL_UNIT_DAY},
      {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR}, {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
      {UCAL_SECOND, UDAT_REL_UNIT_SECOND}};
  UErrorCode status = U_ZERO_ERROR;
  f.calendar->setTime(now, status);
  for (const auto& [field, unit] : steps) {
    // Each difference moves the calendar on by what it counted.
    const int32_t n = f.calendar->fieldDifference(date, field, status);
    if (U_FAILURE(status)) return std::nullopt;
    // Example: now 10:00 and a date of 08:30 the same day give zero years through days; hours give
    // -1 (the calendar moves to 09:00), so the result is -1 hours.
    if (n != 0) return std::pair{static_cast<double>(n), unit};
  }
  // Equal moments give zero seconds.
  return std::pair{0.0, UDAT_REL_UNIT_SECOND};
}

}  // namespace

QString display(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString plainToolTip(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  // Escaping shows the tags literally; the pre white-space style keeps the text's spaces and line
  // breaks.
  return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString humanSize(int64_t bytes) {
  if (bytes < 0) return QStringLiteral("—");
  static const char* const units[] = {"Б", "КБ", "МБ", "ГБ", "ТБ"};
  double value = static_cast<double>(bytes);
  int step = 0;
  // Counts under 1024 stay in bytes with no fraction; 1536 divides once to 1.5 and becomes "1,5
  // КБ".
  if (bytes >= 1024) {
    value /= 1024.0;
    step = 1;
    // Stops at terabytes, so 1024^5 bytes or more show as 1024 ТБ and up.
    while (value >= 1024.0 && step < 4) {
      value /= 1024.0;
      ++step;
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString formatted = sizeFormatter(step == 0 ? 0 : 1).formatDouble(value, status).toString(status);
  QString number = U_SUCCESS(status) ? fromUnicode(formatted) : QString();
  // If ICU fails, the value is truncated to a whole number.
  if (number.isEmpty()) number = QString::number(static_cast<long long>(value));
  return number + QStringLiteral(" ") + QString::fromUtf8(units[step]);
}

QString folder(const std::string& folderPath, const std::string& home) {
  if (!home.empty()) {
    if (folderPath == home) return QStringLiteral("~");
    // Requiring a slash right after the home prefix keeps that slash in the result: /home/u/docs
    // with home /home/u gives ~/docs.
    if (folderPath.size() > home.size() && folderPath.compare(0, home.size(), home) == 0 &&
        folderPath[home.size()] == '/')
      return QStringLiteral("~") + display(std::string_view(folderPath).substr(home.size()));
  }
  return display(folderPath);
}

// The settings window's pop-up shows the same reading.
int dateMode() { return SettingChoices::dateFormatMode(); }

void refreshDateFormats() { generation.fetch_add(1); }

QString date(std::optional<int64_t> secondsSince1970, int mode, std::optional<int64_t> now) {
  if (!secondsSince1970) return QStringLiteral("—");
  DateFormats& f = dateFormats();
  // ICU times are milliseconds since 1970.
  const UDate when = static_cast<UDate>(*secondsSince1970) * 1000.0;
  icu::UnicodeString out;
  UErrorCode status = U_ZERO_ERROR;
  if (mode == 2) {
    const UDate current =
        now ? static_cast<UDate>(*now) * 1000.0
            : static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
    if (!f.relative) {
      auto made = std::make_unique<icu::RelativeDateTimeFormatter>(icu::Locale("ru"), status);
      if (U_SUCCESS(status)) f.relative = std::move(made);
    }
    if (f.relative) {
      if (const auto step = relativeStep(f, when, current)) f.relative->formatNumeric(step->first, step->second, out, status);
    }
    // A failed or empty relative result falls through, and mode 2 then takes the full dd.MM.yyyy
    // HH:mm pattern below.
    if (U_SUCCESS(status) && !out.isEmpty()) return fromUnicode(out);
    // Without the relative form the full date stands in.
    out.remove();
    status = U_ZERO_ERROR;
  }
  icu::SimpleDateFormat* format =
      mode == 1 ? pattern(f.shortDate, u"dd.MM.yy", *f.zone) : pattern(f.full, u"dd.MM.yyyy HH:mm", *f.zone);
  // The pattern could not be built, so a dash stands for the date.
  if (!format) return QStringLiteral("—");
  format->format(when, out);
  return fromUnicode(out);
}

}  // namespace CellText
