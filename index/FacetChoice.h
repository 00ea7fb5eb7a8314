#pragma once
// The filter sidebar's choice as a search applies it to the typed query: a
// kind joins the kinds the query names, a size band and a date band replace
// the query's own size and date, and a place (a folder, or a volume's
// mount) joins its path prefixes. The facet counts take the same choice, so
// that the number beside each choice is what choosing it gives.
#include <cstdint>
#include <optional>
#include <string>

#include "index/FileKind.h"
#include "index/QueryFilter.h"

struct FacetChoice {
  std::optional<FileKind> kind;
  std::optional<int> sizeBucket;  // 0 to 3; any other number is the last band
  std::optional<int> dateBucket;  // 0 to 5; any other number is the last band
  std::optional<std::string> place;
  // The start of today (seconds since 1970) the date bands count from.
  int64_t dayStart = 0;

  static constexpr int sizeChoices = 4;
  static constexpr int dateChoices = 6;
  // The sizes in bytes a size band stands for: below 1 MiB (zero and
  // negative sizes too), below 100 MiB, below 1 GiB, the rest.
  static SizeRange sizeRange(int bucket);
  // The modification times a date band stands for, counted from the start
  // of today S: from S on; the day before; and from 7, 31 or 92 days before
  // S on; or up to 92 days before S.
  static DateRange dateRange(int bucket, int64_t dayStart);

  bool isEmpty() const { return !kind && !sizeBucket && !dateBucket && !place; }
  // Applies the choice to a query parsed from the typed text.
  void foldInto(QueryFilter& filter) const;
};
