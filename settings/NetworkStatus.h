#pragma once
// The state of one network volume's indexing as the network-volume card
// tells it, and the words, counts and dates it uses: Russian, counts with
// the ru_RU digit grouping (a no-break space), dates in local time with
// genitive month names ("5 марта в 14:30"). Plain values: no widget, no
// disk, no clock of its own (the caller passes "now").
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "service/NetworkIndexInfo.h"

struct NetworkVolumePhase {
  using Date = std::chrono::system_clock::time_point;
  enum class Case { scanning, ready, partial, disabled, unavailable, neverIndexed };

  Case phase = Case::neverIndexed;
  // scanning: entries merged so far and when the scan began.
  int64_t records = 0;
  std::optional<Date> startedAt;
  // scanning: the previous result, if any; ready and partial: the result.
  std::optional<NetworkIndexInfo> info;

  bool operator==(const NetworkVolumePhase&) const = default;
};

namespace NetworkStatus {

using Date = NetworkVolumePhase::Date;

// What a status line shows: its text, the name of its status symbol (empty
// for none), whether it spins and the hint under it (empty for none).
struct Line {
  QString text;
  QString symbol;
  bool spinning = false;
  QString hint;
};
Line line(const NetworkVolumePhase& phase, Date now);

// The Russian form of a noun for the count: one ("запись" for 1, 21, 101),
// few ("записи" for 2-4, 22...), many ("записей" for 5-20, 11-14, 111...).
const char* pluralForm(int64_t n, const char* one, const char* few, const char* many);
// "1 запись", "2 записи", "5 записей", "1 000 записей".
QString recordsText(int64_t n);
// A running scan's time: "59 с", "1 мин 0 с", "1 ч 2 мин" (negative counts
// as 0).
QString elapsedText(int64_t seconds);
// "сегодня в 14:30", "вчера в 14:30", "5 марта в 14:30", "5 марта 2023 в
// 14:30", by the local calendar.
QString shortDateTime(Date d, Date now);
// What stopped a partial scan: "ограничение: 2 мин" or "ограничение: 2 млн
// записей".
QString limitText(const NetworkIndexInfo& info);

// The scan time-limit menu for the stored limit (minutes; 0 is none): the
// four presets and, for any other value, one item of its own among them
// (a value above 30 goes before "Без ограничения").
struct LimitItem {
  QString title;
  int64_t minutes = 0;
};
std::vector<LimitItem> limitItems(int64_t stored);
// The position of the first item of the stored limit.
int limitIndex(const std::vector<LimitItem>& items, int64_t stored);

}  // namespace NetworkStatus
