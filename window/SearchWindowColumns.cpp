// The result columns: which ones show (the user's choice and the room the
// window has), the automatic fit that keeps the widths the user dragged,
// remembering those widths across starts, the text size, and the order a
// click on a header asks of the search.
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QTimer>

#include <algorithm>
#include <cmath>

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

std::string idOf(int column) { return ResultsModel::columnIds()[static_cast<size_t>(column)]; }

SortMode sortModeOfColumn(int column) {
  switch (column) {
    case ResultsModel::nameColumn: return SortMode::name;
    case ResultsModel::folderColumn: return SortMode::path;
    case ResultsModel::sizeColumn: return SortMode::size;
    case ResultsModel::dateColumn: return SortMode::modified;
    case ResultsModel::kindColumn: return SortMode::kind;
    default: return SortMode::relevance;
  }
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
    if (watched == viewport && event->type() == QEvent::Resize) onViewportResize_();
    if (watched == headerViewport && event->type() == QEvent::MouseButtonRelease) onHeaderRelease_();
    return false;
  }

 private:
  std::function<void()> onViewportResize_, onHeaderRelease_;
};

}  // namespace

void SearchWindowController::watchColumns() {
  ResultsTable& table = *window_->table;
  QHeaderView* header = table.horizontalHeader();
  for (int c = 0; c < ResultsModel::columnCount_; ++c) columnWidths_[idOf(c)] = header->sectionSize(c);
  connect(header, &QHeaderView::sectionResized, this, [this] { tableColumnResized(); });

  auto* events = new ColumnEvents(
      header,
      [this] {
        // Fit again once the list has settled: scroll bars take room here,
        // so the vertical one coming or going changes the width to fill.
        if (refitQueued_ || adjustingColumns_ || !window_) return;
        if (std::abs(window_->table->viewport()->width() - lastTableWidth_) < 1) return;
        refitQueued_ = true;
        QTimer::singleShot(0, this, [this] {
          refitQueued_ = false;
          autofitColumns();
        });
      },
      [this] {
        if (manualWidthsPending_) storeManualWidths();
      });
  events->viewport = table.viewport();
  events->headerViewport = header->viewport();
  table.viewport()->installEventFilter(events);
  header->viewport()->installEventFilter(events);
}

void SearchWindowController::restoreColumnWidths() {
  QHeaderView* header = window_->table->horizontalHeader();
  if (const auto ids = defaults().array("columnManualIDs"))
    for (const auto& id : *ids)
      if (id.is_string() && ResultsModel::columnOf(QString::fromStdString(id.get<std::string>())) >= 0)
        manualColumns_.insert(id.get<std::string>());
  // One value that is not a number spoils the whole map.
  auto widths = defaults().dictionary("columnManualWidths").value_or(nlohmann::json::object());
  if (!std::all_of(widths.begin(), widths.end(), [](const nlohmann::json& v) { return v.is_number(); }))
    widths = nlohmann::json::object();
  adjustingColumns_ = true;
  for (const auto& [id, value] : widths.items()) {
    const int column = ResultsModel::columnOf(QString::fromStdString(id));
    if (column < 0) continue;
    const double width = value.get<double>();
    if (!(width > 0 && width <= kLargestStoredWidth)) {
      // A damaged width: the column follows the fit, as if never dragged.
      manualColumns_.erase(id);
      continue;
    }
    manualWidths_[id] = width;
    header->resizeSection(column, static_cast<int>(std::lround(width)));
    columnWidths_[id] = header->sectionSize(column);
  }
  adjustingColumns_ = false;
}

double SearchWindowController::columnWidth(int column) const {
  QHeaderView* header = window_->table->horizontalHeader();
  if (!header->isSectionHidden(column)) return header->sectionSize(column);
  const auto it = columnWidths_.find(idOf(column));
  return it != columnWidths_.end() ? it->second : 0;
}

void SearchWindowController::applyColumnVisibility() {
  QTimer::singleShot(0, this, [this] { updateAdaptiveColumns(); });
}

void SearchWindowController::columnsChanged() { applyColumnVisibility(); }

void SearchWindowController::updateAdaptiveColumns() {
  if (!window_) return;
  SearchWindow& w = *window_;
  w.layoutNow();
  const double room = std::max(w.mainView->width(), w.table->viewport()->width());
  QHeaderView* header = w.table->horizontalHeader();
  // Hiding and showing are resizes to the header; none of them is the
  // user's.
  adjustingColumns_ = true;
  for (int c = 0; c < ResultsModel::columnCount_; ++c) {
    const std::string id = idOf(c);
    const bool choice = id == "name" || defaults().boolValue("col." + id).value_or(true);
    const bool show = ColumnFit::columnFits(id, choice, room);
    if (show == header->isSectionHidden(c)) {
      if (!show) columnWidths_[id] = header->sectionSize(c);
      header->setSectionHidden(c, !show);
    }
  }
  adjustingColumns_ = false;
  autofitColumns();
  updateHintText();
  layoutDebugLog();
}

void SearchWindowController::autofitColumns() {
  if (!window_) return;
  ResultsTable& table = *window_->table;
  QHeaderView* header = table.horizontalHeader();
  std::vector<ColumnFit::Column> columns;
  bool anyShown = false;
  for (int v = 0; v < header->count(); ++v) {
    const int c = header->logicalIndex(v);
    ColumnFit::Column col;
    col.id = idOf(c);
    col.shown = !header->isSectionHidden(c);
    col.manual = manualColumns_.count(col.id) > 0;
    if (const auto it = manualWidths_.find(col.id); it != manualWidths_.end()) col.manualWidth = it->second;
    col.currentWidth = columnWidth(c);
    anyShown = anyShown || col.shown;
    columns.push_back(std::move(col));
  }
  if (!anyShown) return;

  adjustingColumns_ = true;
  const ColumnFit::Result fit = ColumnFit::fit(columns, table.viewport()->width());
  for (const auto& [id, width] : fit.widths) {
    const int c = ResultsModel::columnOf(QString::fromStdString(id));
    const double clamped = std::clamp(width, ColumnFit::smallestWidth, double(header->maximumSectionSize()));
    header->resizeSection(c, static_cast<int>(std::lround(clamped)));
    columnWidths_[id] = header->sectionSize(c);
  }
  table.setHorizontalScrollBarPolicy(fit.horizontalScroller ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  adjustingColumns_ = false;
  rememberColumnWidths();
}

void SearchWindowController::rememberColumnWidths() {
  if (!window_) return;
  lastTableWidth_ = window_->table->viewport()->width();
  lastColumnWidths_.clear();
  for (int c = 0; c < ResultsModel::columnCount_; ++c) lastColumnWidths_[idOf(c)] = columnWidth(c);
}

void SearchWindowController::tableColumnResized() {
  if (adjustingColumns_ || !window_) return;
  // Only a drag on the header counts: a button is down and the list kept
  // its width (a window resize moves both).
  if (QGuiApplication::mouseButtons() == Qt::NoButton) return;
  if (std::abs(window_->table->viewport()->width() - lastTableWidth_) >= 1) return;
  QHeaderView* header = window_->table->horizontalHeader();
  for (int c = 0; c < ResultsModel::columnCount_; ++c) {
    if (header->isSectionHidden(c)) continue;
    const std::string id = idOf(c);
    const auto last = lastColumnWidths_.find(id);
    const double now = header->sectionSize(c);
    columnWidths_[id] = now;
    if (last == lastColumnWidths_.end() || std::abs(now - last->second) <= 0.5) continue;
    manualColumns_.insert(id);
    manualWidths_[id] = now;
  }
  for (const std::string& id : manualColumns_) {
    const int c = ResultsModel::columnOf(QString::fromStdString(id));
    if (c >= 0) manualWidths_[id] = columnWidth(c);
  }
  // The store is written when the button comes up: the width it keeps is
  // where the drag ended.
  manualWidthsPending_ = true;
  rememberColumnWidths();
}

void SearchWindowController::storeManualWidths() {
  manualWidthsPending_ = false;
  nlohmann::json widths = nlohmann::json::object();
  nlohmann::json ids = nlohmann::json::array();
  for (const std::string& id : manualColumns_) {
    ids.push_back(id);
    if (ResultsModel::columnOf(QString::fromStdString(id)) < 0) continue;
    if (const auto it = manualWidths_.find(id); it != manualWidths_.end()) widths[id] = it->second;
  }
  defaults().set("columnManualWidths", widths);
  defaults().set("columnManualIDs", ids);
}

void SearchWindowController::resetColumnWidths() {
  manualColumns_.clear();
  manualWidths_.clear();
  manualWidthsPending_ = false;
  defaults().remove("columnManualIDs");
  defaults().remove("columnManualWidths");
  autofitColumns();
}

void SearchWindowController::applyAppearance() {
  const int size = SettingChoices::resultTextSize();
  const int rowHeight = size == 1 ? 22 : size == 2 ? 32 : 26;
  appearanceFontSize_ = size == 1 ? 11 : size == 2 ? 15 : 13;
  if (!window_) return;
  window_->table->verticalHeader()->setDefaultSectionSize(rowHeight);
  model_->setSecondaryFontSize(appearanceFontSize_);
}

void SearchWindowController::appearanceChanged() { applyAppearance(); }

void SearchWindowController::headerSortChanged(int section) {
  // The indicator the answer sets is no request of the user's.
  if (updatingSort_) return;
  road_.setSortMode(sortModeOfColumn(section));
  runSearch(true);
}
