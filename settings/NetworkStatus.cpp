/*
 * Turns a NetworkVolumePhase into the text, symbol name, spinner flag and hint of a status line,
 * with helpers for Russian record counts, elapsed times, dates and the scan time-limit menu. line
 * picks its wording by phase and builds it from recordsText, elapsedText, shortDateTime and
 * limitText. recordsText uses pluralForm for the noun, and shortDateTime compares local calendar
 * days against the caller's "now". Apart from the locale, made once and then shared, every
 * function works only on its arguments.
 */
#include "settings/NetworkStatus.h"

#include <QDateTime>
#include <QLocale>

namespace NetworkStatus {

namespace {

// The separator between the parts of a status text.
const QString kDot = QStringLiteral(" · ");

// The card's formatters, made once.
const QLocale& russian() {
  // Built on first use and shared by every call.
  static const QLocale locale(QLocale::Russian, QLocale::Russia);
  return locale;
}

// Time points are turned into milliseconds since the epoch, then into local time, so calendar
// comparisons use the local day.
QDateTime local(Date d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d.time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
}

QString number(int64_t n) { return QString::number(n); }

}  // namespace

QString recordsText(int64_t n) {
  QString text = russian().toString(static_cast<qlonglong>(n));
  // If the locale gives no text, the plain digits are used instead.
  if (text.isEmpty()) text = number(n);
  return text + QLatin1Char(' ') + QString::fromUtf8(pluralForm(n, "запись", "записи", "записей"));
}

const char* pluralForm(int64_t n, const char* one, const char* few, const char* many) {
  // Only the last two digits of |n| matter: 112 → 12 → many, 122 → 22 → few, 1000 → 0 → many.
  const int64_t hundreds = (n < 0 ? -n : n) % 100;
  const int64_t ones = hundreds % 10;
  if (hundreds >= 11 && hundreds <= 14) return many;
  if (ones == 1) return one;
  if (ones >= 2 && ones <= 4) return few;
  return many;
}

QString elapsedText(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  if (seconds < 60) return number(seconds) + QStringLiteral(" с");
  // Example: 125 → "2 мин 5 с".
  if (seconds < 3600) return number(seconds / 60) + QStringLiteral(" мин ") + number(seconds % 60) + QStringLiteral(" с");
  // Past an hour, seconds are dropped: 3725 → 1 h, (62 % 60) = 2 min.
  return number(seconds / 3600) + QStringLiteral(" ч ") + number((seconds / 60) % 60) + QStringLiteral(" мин");
}

QString shortDateTime(Date d, Date now) {
  const QDateTime when = local(d);
  const QDate today = local(now).date();
  const QString time = russian().toString(when, QStringLiteral("HH:mm"));
  if (when.date() == today) return QStringLiteral("сегодня в ") + time;
  if (when.date() == today.addDays(-1)) return QStringLiteral("вчера в ") + time;
  // Today and yesterday are checked first; the year is shown only when it differs from the current
  // one.
  if (when.date().year() == today.year()) return russian().toString(when, QStringLiteral("d MMMM 'в' HH:mm"));
  return russian().toString(when, QStringLiteral("d MMMM yyyy 'в' HH:mm"));
}

QString limitText(const NetworkIndexInfo& info) {
  // A time limit is named only when the records stayed under the cap and a limit was set;
  // otherwise the record cap is what stopped the scan.
  if (info.records < NetworkIndexInfo::recordCap && info.limitMinutes > 0)
    return QStringLiteral("ограничение: ") + number(info.limitMinutes) + QStringLiteral(" мин");
  return QStringLiteral("ограничение: 2 млн записей");
}

Line line(const NetworkVolumePhase& phase, Date now) {
  using Case = NetworkVolumePhase::Case;
  Line l;
  switch (phase.phase) {
    case Case::scanning: {
      // A previous result means the scan is an update rather than a first scan.
      l.text = phase.info ? QStringLiteral("идёт обновление") : QStringLiteral("идёт сканирование");
      if (phase.records > 0) l.text += kDot + recordsText(phase.records);
      int64_t seconds = 0;
      // With no start time known, the elapsed time shows 0 s.
      if (phase.startedAt) seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *phase.startedAt).count();
      l.text += kDot + elapsedText(seconds);
      l.spinning = true;
      if (phase.info)
        l.hint = QStringLiteral(
            "Пока идёт сканирование, можно искать по уже найденным файлам — индекс пополняется на ходу.");
      break;
    }
    case Case::ready: {
      // A phase without a result falls back to an empty one, with zero records.
      const NetworkIndexInfo& info = phase.info.value_or(NetworkIndexInfo{});
      l.text = QStringLiteral("завершено · ") + recordsText(info.records) + kDot + shortDateTime(info.finishedAt, now);
      l.symbol = QStringLiteral("checkmark.circle");
      break;
    }
    case Case::partial: {
      const NetworkIndexInfo& info = phase.info.value_or(NetworkIndexInfo{});
      l.symbol = QStringLiteral("exclamationmark.circle");
      // Under the cap, the time limit stopped the scan, so the hint points to a longer limit; at
      // the cap, it points to choosing folders.
      if (info.records < NetworkIndexInfo::recordCap) {
        l.text = QStringLiteral("просканировано не всё · ") + recordsText(info.records) + kDot + limitText(info);
        l.hint = QStringLiteral("Чтобы просканировать диск полностью, выберите «Без ограничения» и нажмите «Весь диск».");
      } else {
        l.text = QStringLiteral("просканировано не всё · ") + limitText(info);
        l.hint = QStringLiteral("В индекс входит не больше 2 млн записей — выберите нужные папки кнопкой «Выбрать папки…».");
      }
      break;
    }
    case Case::disabled:
      l.text = QStringLiteral("сканирование выключено");
      l.symbol = QStringLiteral("pause.circle");
      break;
    case Case::unavailable:
      l.text = QStringLiteral("нет связи");
      l.symbol = QStringLiteral("wifi.slash");
      break;
    case Case::neverIndexed:
      l.text = QStringLiteral("ещё не сканировали");
      l.symbol = QStringLiteral("circle.dashed");
      break;
  }
  return l;
}

std::vector<LimitItem> limitItems(int64_t stored) {
  std::vector<LimitItem> items = {{QStringLiteral("Сканировать до 2 минут"), 2},
                                  {QStringLiteral("Сканировать до 10 минут"), 10},
                                  {QStringLiteral("Сканировать до 30 минут"), 30},
                                  {QStringLiteral("Без ограничения"), 0}};
  // A stored preset, or 0 (no limit), needs no extra item.
  if (stored == 0 || stored == 2 || stored == 10 || stored == 30) return items;
  // Before the first limited preset that is longer; past the longest one,
  // before "Без ограничения".
  size_t at = items.size() - 1;
  for (size_t i = 0; i + 1 < items.size(); ++i)
    if (items[i].minutes > stored) {
      at = i;
      break;
    }
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(at),
               {QStringLiteral("Сканировать до ") + number(stored) + QStringLiteral(" мин"), stored});
  return items;
}

int limitIndex(const std::vector<LimitItem>& items, int64_t stored) {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].minutes == stored) return static_cast<int>(i);
  // 0 when no item matches; with items from limitItems for the same value, a match is always
  // found.
  return 0;
}

}  // namespace NetworkStatus
