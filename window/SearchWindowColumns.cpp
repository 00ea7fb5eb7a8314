/*
 * Manages the results table's columns: their widths, which of them show, and the header's sort
 * indicator. attach sets the starting widths and hooks the header and viewports, and restoreWidths
 * loads the widths the user dragged from the defaults store. Widths come from ColumnFit. autofit
 * passes each column's shown flag, manual flag and widths to it and applies the result, while
 * updateAdaptive first hides columns that do not fit. A header drag marks a column manual, and the
 * width is stored when the mouse button comes up. adjusting_ marks resizes made by this code so
 * columnResized ignores them, and updatingSort_ does the same for the sort indicator.
 */
#include "window/SearchWindowColumns.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "actions/ColumnFit.h"
#include "platform/Defaults.h"
#include "prefs/SettingChoices.h"
#include "window/ResultsModel.h"
#include "window/ResultsTable.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"

namespace {

platform::Defaults& defaults() { return platform::Defaults::shared(); }

// A stored width beyond this is no width a screen can show: the entry is
// damaged and the column follows the fit.
constexpr double kLargestStoredWidth = 10000;

// Starting widths in column order; attach reads one entry for each column up to
// ResultsModel::columnCount_.
constexpr int kInitialWidths[] = {250, 240, 90, 150, 110};

// Turns a column index into its id, which keys every width map and the stored settings.
std::string idOf(int column) { return ResultsModel::columnIds()[static_cast<size_t>(column)]; }

SortMode sortModeOfColumn(int column) {
  switch (column) {
    case ResultsModel::nameColumn: return SortMode::name;
    case ResultsModel::folderColumn: return SortMode::path;
    case ResultsModel::sizeColumn: return SortMode::size;
    case ResultsModel::dateColumn: return SortMode::modified;
    case ResultsModel::kindColumn: return SortMode::kind;
    // Any other section, including -1, means relevance.
    default: return SortMode::relevance;
  }
}

// The column that shows a sort mode's order, and that order.
std::optional<std::pair<int, Qt::SortOrder>> sortColumn(SortMode mode) {
  // Size and date show descending order; name, folder and kind show ascending. Relevance has no
  // column.
  switch (mode.value()) {
    case SortMode::name: return std::pair{int(ResultsModel::nameColumn), Qt::AscendingOrder};
    case SortMode::path: return std::pair{int(ResultsModel::folderColumn), Qt::AscendingOrder};
    case SortMode::size: return std::pair{int(ResultsModel::sizeColumn), Qt::DescendingOrder};
    case SortMode::modified: return std::pair{int(ResultsModel::dateColumn), Qt::DescendingOrder};
    case SortMode::kind: return std::pair{int(ResultsModel::kindColumn), Qt::AscendingOrder};
    case SortMode::relevance: break;
  }
  return std::nullopt;
}

// Calls back on the two events of the table the columns care about: the
// list's visible width changing (a vertical scroll bar came or went, so the
// room did) and the end of a drag on the header.
class ColumnEvents final : public QObject {
 public:
  ColumnEvents(QObject* parent, std::function<void()> onViewportResize, std::function<void()> onHeaderRelease)
      : QObject(parent), onViewportResize_(std::move(onViewportResize)), onHeaderRelease_(std::move(onHeaderRelease)) {}
  QObject* viewport = nullptr;
  QObject* headerViewport = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Both callbacks leave the event alone: the filter returns false, so the table and header
    // still handle it.
    if (watched == viewport && event->type() == QEvent::Resize) onViewportResize_();
    if (watched == headerViewport && event->type() == QEvent::MouseButtonRelease) onHeaderRelease_();
    return false;
  }

 private:
  std::function<void()> onViewportResize_, onHeaderRelease_;
};

}  // namespace

ColumnLayout::ColumnLayout(SearchWindowController& window) : c_(window) {}

void ColumnLayout::attach() {
  ResultsTable& table = *c_.window()->table;
  QHeaderView* header = table.horizontalHeader();
  // The starting widths are set before any resize handler is connected, so these resizes are never
  // taken for a drag.
  for (int c = 0; c < ResultsModel::columnCount_; ++c) header->resizeSection(c, kInitialWidths[c]);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(true);
  // Section -1 shows no indicator until showSortMode sets one.
  header->setSortIndicator(-1, Qt::AscendingOrder);
  QObject::connect(header, &QHeaderView::sortIndicatorChanged, &c_,
                   [this](int section, Qt::SortOrder) { headerSortChanged(section); });

  // widths_ holds each column's last known width, hidden columns included, so width() can report a
  // hidden column.
  for (int c = 0; c < ResultsModel::columnCount_; ++c) widths_[idOf(c)] = header->sectionSize(c);
  QObject::connect(header, &QHeaderView::sectionResized, &c_, [this] { columnResized(); });
  // The filter is a child of the header, so Qt deletes it together with the header.
  auto* events = new ColumnEvents(
      header, [this] { viewportResized(); },
      [this] {
        if (manualWidthsPending_) storeManualWidths();
      });
  events->viewport = table.viewport();
  events->headerViewport = header->viewport();
  table.viewport()->installEventFilter(events);
  header->viewport()->installEventFilter(events);
}

void ColumnLayout::viewportResized() {
  // Scroll bars take room here, so the vertical one coming or going
  // changes the width to fill.
  if (refitQueued_ || adjusting_ || !c_.window()) return;
  // A refit is queued only when the viewport width differs by at least one pixel from the width
  // recorded at the last fit.
  if (std::abs(c_.window()->table->viewport()->width() - lastTableWidth_) < 1) return;
  refitQueued_ = true;
  // The refit runs once on the next turn of the event loop. refitQueued_ drops the other resizes
  // in a burst, so they cause a single autofit.
  QTimer::singleShot(0, &c_, [this] {
    refitQueued_ = false;
    autofit();
  });
}
void ColumnLayout::restoreWidths() {
  QHeaderView* header = c_.window()->table->horizontalHeader();
  // Stored ids are kept only when they name a known column.
  if (const auto ids = defaults().array("columnManualIDs"))
    for (const auto& id : *ids)
      if (id.is_string() && ResultsModel::columnOf(QString::fromStdString(id.get<std::string>())) >= 0)
        manualColumns_.insert(id.get<std::string>());
  // One value that is not a number spoils the whole map.
  auto widths = defaults().dictionary("columnManualWidths").value_or(nlohmann::json::object());
  if (!std::all_of(widths.begin(), widths.end(), [](const nlohmann::json& v) { return v.is_number(); }))
    widths = nlohmann::json::object();
  adjusting_ = true;
  // adjusting_ is set around these resizes so columnResized does not take them for drags.
  for (const auto& [id, value] : widths.items()) {
    const int column = ResultsModel::columnOf(QString::fromStdString(id));
    if (column < 0) continue;
    const double width = value.get<double>();
    // Example: a stored 0, a negative width or 12000 drops both the width and the manual mark,
    // while 180.4 resizes the column to 180.
    if (!(width > 0 && width <= kLargestStoredWidth)) {
      // A damaged width: the column follows the fit, as if never dragged.
      manualColumns_.erase(id);
      continue;
    }
    manualWidths_[id] = width;
    header->resizeSection(column, static_cast<int>(std::lround(width)));
    // The header's sectionSize after the resize is what widths_ records.
    widths_[id] = header->sectionSize(column);
  }
  adjusting_ = false;
}

double ColumnLayout::width(int column) const {
  QHeaderView* header = c_.window()->table->horizontalHeader();
  // A hidden column reports the width it had when it was hidden, or 0 when none is known.
  if (!header->isSectionHidden(column)) return header->sectionSize(column);
  const auto it = widths_.find(idOf(column));
  return it != widths_.end() ? it->second : 0;
}

void ColumnLayout::applyVisibility() {
  // updateAdaptive runs on the next turn of the event loop, not inside the caller.
  QTimer::singleShot(0, &c_, [this] { updateAdaptive(); });
}

void ColumnLayout::updateAdaptive() {
  if (!c_.window()) return;
  SearchWindow& w = *c_.window();
  w.layoutNow();
  // The layout is refreshed first so both widths are current; the room is the wider of the main
  // column and the table's viewport.
  const double room = std::max(w.mainView->width(), w.table->viewport()->width());
  QHeaderView* header = w.table->horizontalHeader();
  // Hiding and showing are resizes to the header; none of them is the
  // user's.
  adjusting_ = true;
  for (int c = 0; c < ResultsModel::columnCount_; ++c) {
    const std::string id = idOf(c);
    // The name column always counts as chosen. The others follow their "col.<id>" setting and
    // count as chosen when it is unset; ColumnFit then decides whether a chosen column fits the
    // room.
    const bool choice = id == "name" || defaults().boolValue("col." + id).value_or(true);
    const bool show = ColumnFit::columnFits(id, choice, room);
    // Only a column whose state changes is touched. Its width goes into widths_ just before it
    // hides, so width() can still report it.
    if (show == header->isSectionHidden(c)) {
      if (!show) widths_[id] = header->sectionSize(c);
      header->setSectionHidden(c, !show);
    }
  }
  adjusting_ = false;
  // After visibility changes, the widths are refitted, then the hint text and the debug log are
  // updated.
  autofit();
  c_.updateHintText();
  c_.layoutDebugLog();
}

void ColumnLayout::autofit() {
  if (!c_.window()) return;
  ResultsTable& table = *c_.window()->table;
  QHeaderView* header = table.horizontalHeader();
  std::vector<ColumnFit::Column> columns;
  bool anyShown = false;
  // Columns go to ColumnFit in visual order, so sections the user moved keep their place.
  for (int v = 0; v < header->count(); ++v) {
    const int c = header->logicalIndex(v);
    ColumnFit::Column col;
    col.id = idOf(c);
    col.shown = !header->isSectionHidden(c);
    col.manual = manualColumns_.count(col.id) > 0;
    if (const auto it = manualWidths_.find(col.id); it != manualWidths_.end()) col.manualWidth = it->second;
    col.currentWidth = width(c);
    anyShown = anyShown || col.shown;
    columns.push_back(std::move(col));
  }
  // With every column hidden there is nothing to fit, and the previous widths stay.
  if (!anyShown) return;

  adjusting_ = true;
  const ColumnFit::Result fit = ColumnFit::fit(columns, table.viewport()->width());
  for (const auto& [id, fitted] : fit.widths) {
    const int c = ResultsModel::columnOf(QString::fromStdString(id));
    // Each fitted width is clamped between ColumnFit's smallest width and the header's largest
    // section size, then rounded to whole pixels.
    const double clamped = std::clamp(fitted, ColumnFit::smallestWidth, double(header->maximumSectionSize()));
    header->resizeSection(c, static_cast<int>(std::lround(clamped)));
    widths_[id] = header->sectionSize(c);
  }
  // A horizontal scroll bar can appear only when the fit reports that the columns overflow.
  table.setHorizontalScrollBarPolicy(fit.horizontalScroller ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  adjusting_ = false;
  // The viewport width and all column widths become the baseline that viewportResized and
  // columnResized compare against.
  rememberWidths();
}

void ColumnLayout::rememberWidths() {
  if (!c_.window()) return;
  lastTableWidth_ = c_.window()->table->viewport()->width();
  lastWidths_.clear();
  for (int c = 0; c < ResultsModel::columnCount_; ++c) lastWidths_[idOf(c)] = width(c);
}

void ColumnLayout::columnResized() {
  if (adjusting_ || !c_.window()) return;
  // Only a drag on the header counts: a button is down and the list kept
  // its width (a window resize moves both).
  if (QGuiApplication::mouseButtons() == Qt::NoButton) return;
  // A viewport width changed since the last fit means the resize came with a window resize, not a
  // header drag.
  if (std::abs(c_.window()->table->viewport()->width() - lastTableWidth_) >= 1) return;
  QHeaderView* header = c_.window()->table->horizontalHeader();
  for (int c = 0; c < ResultsModel::columnCount_; ++c) {
    if (header->isSectionHidden(c)) continue;
    const std::string id = idOf(c);
    const auto last = lastWidths_.find(id);
    const double now = header->sectionSize(c);
    widths_[id] = now;
    // A column counts as dragged only when it moved more than half a pixel from the baseline; 240
    // to 260 marks it manual at 260.
    if (last == lastWidths_.end() || std::abs(now - last->second) <= 0.5) continue;
    manualColumns_.insert(id);
    manualWidths_[id] = now;
  }
  // Every manual column's width is refreshed, taken from the header or, for a hidden column, from
  // widths_.
  for (const std::string& id : manualColumns_) {
    const int c = ResultsModel::columnOf(QString::fromStdString(id));
    if (c >= 0) manualWidths_[id] = width(c);
  }
  // The store is written when the button comes up: the width it keeps is
  // where the drag ended.
  manualWidthsPending_ = true;
  // The new widths become the baseline, so the next step of the same drag compares against this
  // one.
  rememberWidths();
}

void ColumnLayout::storeManualWidths() {
  manualWidthsPending_ = false;
  nlohmann::json widths = nlohmann::json::object();
  nlohmann::json ids = nlohmann::json::array();
  for (const std::string& id : manualColumns_) {
    ids.push_back(id);
    // An unknown id stays in the id list but gets no width.
    if (ResultsModel::columnOf(QString::fromStdString(id)) < 0) continue;
    if (const auto it = manualWidths_.find(id); it != manualWidths_.end()) widths[id] = it->second;
  }
  defaults().set("columnManualWidths", widths);
  defaults().set("columnManualIDs", ids);
}

// Drops every manual mark and both stored entries, then refits so all columns follow ColumnFit
// again.
void ColumnLayout::resetWidths() {
  manualColumns_.clear();
  manualWidths_.clear();
  manualWidthsPending_ = false;
  defaults().remove("columnManualIDs");
  defaults().remove("columnManualWidths");
  autofit();
}

void ColumnLayout::applyAppearance() {
  const int size = SettingChoices::resultTextSize();
  // resultTextSize 1 gives rows 22 high and font size 11, 2 gives 32 and 15, and any other value
  // gives 26 and 13.
  const int rowHeight = size == 1 ? 22 : size == 2 ? 32 : 26;
  fontSize_ = size == 1 ? 11 : size == 2 ? 15 : 13;
  // fontSize_ is kept even without a window; only the table and model updates need one.
  if (!c_.window()) return;
  c_.window()->table->verticalHeader()->setDefaultSectionSize(rowHeight);
  c_.model()->setSecondaryFontSize(fontSize_);
}

void ColumnLayout::showSortMode(SortMode mode) {
  QHeaderView* header = c_.window()->table->horizontalHeader();
  // updatingSort_ stops headerSortChanged from starting a search for this change made by code.
  updatingSort_ = true;
  if (const auto column = sortColumn(mode))
    header->setSortIndicator(column->first, column->second);
  else
    header->setSortIndicator(-1, Qt::AscendingOrder);
  updatingSort_ = false;
}

void ColumnLayout::headerSortChanged(int section) {
  // The indicator the answer sets is no request of the user's.
  if (updatingSort_) return;
  // A click on a column's header sets that column's sort mode and runs the search again.
  c_.road().setSortMode(sortModeOfColumn(section));
  c_.runSearch(true);
}
