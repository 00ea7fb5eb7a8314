/*
 * Computes column widths for the result header in three passes: size, date and kind take fixed
 * widths, the folder gets a clamped share of what remains, and the name takes the rest. An
 * overflow pass then shrinks columns toward their minimums. A small id table supplies the defaults
 * and minimums. columnFits decides visibility from the main width on its own.
 */
#include "actions/ColumnFit.h"

#include <algorithm>

namespace ColumnFit {

namespace {

struct Table {
  const char* id;
  double fittingDefault;
  double fittingMinimum;
};

// Per column, the default width and then the fitting minimum; an id not listed falls back to 100
// and 60.
constexpr Table kTable[] = {
    {"name", 250, 150}, {"folder", 240, 100}, {"size", 90, 70}, {"date", 150, 110}, {"kind", 110, 76},
};

const Table* row(const std::string& id) {
  for (const Table& t : kTable)
    if (id == t.id) return &t;
  return nullptr;
}

}  // namespace

double fittingDefault(const std::string& id) {
  const Table* t = row(id);
  return t ? t->fittingDefault : 100;
}

double fittingMinimum(const std::string& id) {
  const Table* t = row(id);
  return t ? t->fittingMinimum : 60;
}

bool columnFits(const std::string& id, bool userChoice, double mainWidth) {
  if (id == "name") return true;
  if (id == "date") return userChoice && mainWidth >= 860;
  if (id == "kind") return userChoice && mainWidth >= 980;
  return userChoice;
}

Result fit(const std::vector<Column>& columns, double contentWidth, double spacing) {
  Result out;
  // Slots follow the order array; hidden columns leave their slot null, so the passes below skip
  // them.
  const Column* byId[5] = {};
  const char* const order[] = {"name", "folder", "size", "date", "kind"};
  int shownCount = 0;
  for (const Column& c : columns) {
    if (!c.shown) continue;
    ++shownCount;
    for (int i = 0; i < 5; ++i)
      if (c.id == order[i]) byId[i] = &c;
  }
  if (shownCount == 0) return out;

  // E.g. content 1000, spacing 0, all five shown: available is 998; size, date and kind use 350;
  // the folder gets clamp(648 × 0.38) = 246.24; the name gets 401.76; the total is 998, so there
  // is no overflow.
  const double available = std::max(minimumAvailable, contentWidth - 2 - spacing * shownCount);
  auto chosen = [](const Column& c) {
    if (c.manual) return c.manualWidth.value_or(c.currentWidth);
    return fittingDefault(c.id);
  };

  double used = 0;
  for (int i : {2, 3, 4}) {
    if (!byId[i]) continue;
    out.widths[byId[i]->id] = chosen(*byId[i]);
    used += out.widths[byId[i]->id];
  }
  if (const Column* folder = byId[1]) {
    const double w = folder->manual ? chosen(*folder) : std::clamp((available - used) * 0.38, 100.0, 260.0);
    out.widths[folder->id] = w;
    used += w;
  }
  double total = used;
  if (const Column* name = byId[0]) {
    const double w = name->manual ? chosen(*name) : std::max(150.0, available - used);
    out.widths[name->id] = w;
    total += w;
  }

  const double overflow = total - available;
  if (overflow > 0) {
    // The widest of the other columns give way first; equal widths keep the
    // header's order.
    std::vector<std::string> others;
    for (const Column& c : columns)
      if (c.shown && c.id != "name" && out.widths.count(c.id)) others.push_back(c.id);
    std::stable_sort(others.begin(), others.end(),
                     [&](const std::string& a, const std::string& b) { return out.widths[a] > out.widths[b]; });
    // With content 500: available is 498, the total is 600 and the overflow is 102; date gives 40,
    // kind 34, folder 0 and size 20, leaving 8; the name is already at 150, so a scroller is
    // needed.
    double remaining = overflow;
    for (const std::string& id : others) {
      if (remaining <= 0) break;
      const double room = out.widths[id] - fittingMinimum(id);
      const double cut = room < 0 ? 0 : std::min(room, remaining);
      out.widths[id] -= cut;
      remaining -= cut;
    }
    if (remaining > 0) {
      double cut = 0;
      if (byId[0]) {
        double& name = out.widths[byId[0]->id];
        const double room = name - fittingMinimum("name");
        cut = room < 0 ? 0 : std::min(room, remaining);
        name -= cut;
      }
      out.horizontalScroller = remaining > cut;
    }
  }

  // The floor is applied last, after the overflow pass.
  for (auto& [id, w] : out.widths) w = std::max(smallestWidth, w);
  return out;
}

}  // namespace ColumnFit
