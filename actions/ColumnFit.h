#pragma once
// The automatic fit of the result columns to the width the list has: size,
// date and kind keep their default (or manual) widths, the folder takes a
// share of the rest, the name what is left. When the columns do not fit, the
// widest of the others give way first, down to their fitting minimums, then
// the name down to its own; only what still does not fit needs a horizontal
// scroll bar. A width the user set by dragging is kept as it is.
//
// Pure: no widget, no settings; the window feeds it the columns as the
// header shows them and applies the answer.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ColumnFit {

struct Column {
  std::string id;  // "name", "folder", "size", "date" or "kind"
  bool shown = true;
  bool manual = false;
  // The user's width, when one is stored for a manual column.
  std::optional<double> manualWidth;
  // The width the column has now (what a manual column without a stored
  // width keeps).
  double currentWidth = 0;
};

struct Result {
  // The width of every shown column; hidden ones are left out.
  std::map<std::string, double> widths;
  bool horizontalScroller = false;
};

// Narrowest room the fit plans for, however small the list is.
constexpr double minimumAvailable = 320;
// No column is given less than this.
constexpr double smallestWidth = 40;

double fittingDefault(const std::string& id);
double fittingMinimum(const std::string& id);

// Columns in the header's current (visual) order; contentWidth is the
// width of the list's visible area, spacing the gap between two columns.
Result fit(const std::vector<Column>& columns, double contentWidth, double spacing = 0);

// Which columns the window has room for: the name always, the folder and
// size when the user shows them, the date from a main column 860 wide, the
// kind from 980.
bool columnFits(const std::string& id, bool userChoice, double mainWidth);

}  // namespace ColumnFit
