#pragma once
// The numbers the filter sidebar shows beside its choices: for each kind,
// size band, date band and volume, how many entries choosing it would give
// (FileIndex::facetCounts). The date bands' ranges overlap ("within 7 days"
// holds today's files too), so an entry may count in several of them. A
// key that was never counted is absent from its map; absent means 0.
#include <cstdint>
#include <map>

#include "index/FileKind.h"

struct FacetCounts {
  using KindOrder = ::KindOrder;

  std::map<FileKind, int64_t, KindOrder> kinds;
  std::map<int, int64_t> sizeBuckets;  // bands 0 to 3
  std::map<int, int64_t> dateBuckets;  // bands 0 to 5
  std::map<int, int64_t> volumes;      // by volume number
  // The entries the query gives with the sidebar's choice as it stands.
  int64_t total = 0;
  // The entries clearing the sidebar's kind, size or date (and only that)
  // would give: what its "any" row stands for. The query's own kinds, size
  // and date hold again once the sidebar's are cleared, so such a count may
  // be below total as well as above it. With nothing chosen there, total.
  int64_t anyKind = 0;
  int64_t anySize = 0;
  int64_t anyDate = 0;
  // Counting stopped at its cap, so every number is a lower bound.
  bool truncated = false;
};
