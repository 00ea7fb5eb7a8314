/*
 * Table tests for ColumnFit::fit and ColumnFit::columnFits. fit takes the five result columns,
 * some shown and some set by hand, and returns widths for a given table width plus whether a
 * horizontal scroll bar is needed. columnFits decides, from the user's choice and the width,
 * whether a column is shown.
 */
#include "actions/ColumnFit.h"

#include <gtest/gtest.h>

namespace {

using ColumnFit::Column;

// The five columns in header order; "shown" lists the visible ones,
// manual ones carry their width.
std::vector<Column> columns(const std::string& shown, std::map<std::string, double> manual = {}) {
  std::vector<Column> out;
  for (const char* id : {"name", "folder", "size", "date", "kind"}) {
    Column c;
    c.id = id;
    // A plain substring search: "name size" shows name and size, and "" shows none.
    c.shown = shown.find(id) != std::string::npos;
    // Every column starts at 123, so a result of 123 can be recognised as the column's current
    // width kept.
    c.currentWidth = 123;
    if (const auto it = manual.find(id); it != manual.end()) {
      c.manual = true;
      // A manual entry of 0 marks the column manual without storing a width; the fifth case relies
      // on this to keep size at 123.
      if (it->second > 0) c.manualWidth = it->second;
    }
    out.push_back(c);
  }
  return out;
}

struct Case {
  const char* what;
  std::vector<Column> columns;
  double width;
  std::map<std::string, double> expect;
  bool scroller;
};

}  // namespace

TEST(ColumnFitTest, Cases) {
  // In the first case the five widths add up to 1186 of the 1188 given, and in the third to 998 of
  // 1000. In the fourth, 150 + 100 + 70 + 110 = 430 exceeds 322, hence the scroll bar.
  const Case cases[] = {
      {"wide window, every column: the folder share stops at 260, the name takes the rest",
       columns("name folder size date kind"), 1188,
       {{"name", 576}, {"folder", 260}, {"size", 90}, {"date", 150}, {"kind", 110}}, false},
      {"room clamped to 320: the overflow comes off size, the widest column with room",
       columns("name folder size"), 200, {{"name", 150}, {"folder", 100}, {"size", 70}}, false},
      {"a manual name too wide: the others shrink widest first to their minimums, then the name",
       columns("name folder size date kind", {{"name", 900}}), 1000,
       {{"name", 642}, {"folder", 100}, {"size", 70}, {"date", 110}, {"kind", 76}}, false},
      {"a manual name that cannot fit even at 150 needs the scroll bar",
       columns("name folder size date", {{"name", 400}}), 322,
       {{"name", 150}, {"folder", 100}, {"size", 70}, {"date", 110}}, true},
      {"a manual folder keeps its width; a manual column without a stored width keeps its own",
       columns("name folder size", {{"folder", 300}, {"size", 0}}), 800,
       {{"name", 375}, {"folder", 300}, {"size", 123}}, false},
      {"a manual width below the smallest is raised to 40", columns("name size", {{"size", 10}}), 600,
       {{"name", 588}, {"size", 40}}, false},
      {"nothing shown: nothing to fit", columns(""), 800, {}, false},
  };
  for (const Case& c : cases) {
    const auto r = ColumnFit::fit(c.columns, c.width);
    // The count is compared first, so a column that should be hidden but gets a width fails here.
    ASSERT_EQ(r.widths.size(), c.expect.size()) << c.what;
    // Widths are fractional, so each one is matched within 0.01.
    for (const auto& [id, w] : c.expect) EXPECT_NEAR(r.widths.at(id), w, 0.01) << c.what << ": " << id;
    EXPECT_EQ(r.horizontalScroller, c.scroller) << c.what;
  }
}

TEST(ColumnFitTest, ColumnsShownByRoomAndChoice) {
  // Each row holds the column id, the user's choice, the width and whether the column shows. Name
  // shows even unchosen at 100. Date needs 860 and kind needs 980 when chosen. An unchosen folder,
  // date or size stays hidden even at 2000.
  const std::tuple<const char*, bool, double, bool> cases[] = {
      {"name", false, 100, true},   {"folder", true, 100, true}, {"folder", false, 2000, false},
      {"date", true, 859, false},   {"date", true, 860, true},   {"date", false, 2000, false},
      {"kind", true, 979, false},   {"kind", true, 980, true},   {"size", false, 2000, false},
  };
  for (const auto& [id, choice, width, expect] : cases)
    EXPECT_EQ(ColumnFit::columnFits(id, choice, width), expect) << id << " " << choice << " " << width;
}
