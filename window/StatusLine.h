#pragma once
// The text of the search window's status line, from what it reports: the
// service's last status text, the index size, the rows on display, the time
// of the answer, a running scan, the answer's note and the query's issues,
// in that order, joined with " · ".
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace StatusLine {

struct Facts {
  QString statusText;     // left out when empty
  int64_t total = 0;      // always shown, grouped in threes
  size_t rows = 0;        // left out when 0
  double milliseconds = 0;  // rounded; left out when 0 (the recently-opened list)
  bool scanning = false;
  std::optional<std::string> note;
  std::vector<std::string> issues;
};

QString compose(const Facts& facts);

}  // namespace StatusLine
