#pragma once
// Counts of the entries that match a query, per kind, size band, date band
// and volume, for the filter sidebar.
#include <map>

#include "index/FileKind.h"
#include "index/QueryFilter.h"

struct FacetCounts {
  std::map<FileKind, int, KindOrder> kinds;
  std::map<int, int> sizeBuckets;  // 0..3, see FileIndex::sizeBucket
  std::map<int, int> dateBuckets;  // 0..5, see FileIndex::dateBucket
  std::map<int, int> volumes;      // volume number -> count
  int total = 0;
  bool truncated = false;  // counting stopped at the cap: the numbers are a lower bound

  FacetCounts() = default;
  FacetCounts(std::map<FileKind, int, KindOrder> kinds, std::map<int, int> sizeBuckets,
              std::map<int, int> dateBuckets, std::map<int, int> volumes, int total, bool truncated)
      : kinds(std::move(kinds)),
        sizeBuckets(std::move(sizeBuckets)),
        dateBuckets(std::move(dateBuckets)),
        volumes(std::move(volumes)),
        total(total),
        truncated(truncated) {}
  bool operator==(const FacetCounts&) const = default;
};
