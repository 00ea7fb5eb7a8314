#pragma once
// The answer to one search: the rows in the requested order, how long the
// search took, the sidebar's counts, the query parser's messages and an
// optional line of explanation. A default-made answer is the empty one.
// An answer marked dropped carries nothing: a newer request from the same
// requester replaced the one it answers.
#include <optional>
#include <string>
#include <vector>

#include "index/FacetCounts.h"
#include "service/Records.h"

struct SearchResponse {
  std::vector<ResultRow> rows;
  double milliseconds = 0;
  FacetCounts facets;
  std::vector<std::string> issues;
  std::optional<std::string> note;
  bool dropped = false;
  // The search stopped at its time limit: there may be more rows than these.
  bool partial = false;
};
