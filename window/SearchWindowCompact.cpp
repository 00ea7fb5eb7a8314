// The two layouts of the search window: docked (the filter sidebar beside
// the main column) and compact (the sidebar gone, a filter bar under the
// field, the sidebar coming in as a drawer over a dimming scrim). The layout
// follows the window's width unless the user forced one from the menu; the
// forced choice lasts across starts until the user resizes the window.
#include <QGraphicsDropShadowEffect>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "actions/FilterSummary.h"
#include "platform/Defaults.h"
#include "service/IndexController.h"
#include "window/ElidedLabel.h"
#include "window/ResultsModel.h"
#include "window/ResultsTable.h"
#include "window/ScrimView.h"
#include "window/SearchField.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"
#include "window/SidebarView.h"

namespace {

platform::Defaults& defaults() { return platform::Defaults::shared(); }

// Narrower windows than this are compact (900 itself is not).
constexpr int kCompactBelow = 900;
constexpr int kFilterBarHeight = 28;
constexpr int kDefaultSidebarWidth = 212;

int drawerWidth(int windowWidth) { return std::clamp(windowWidth - 260, 240, 300); }

}  // namespace

int SearchWindowController::sidebarNormalWidth() {
  const char* v = std::getenv("VNT_SIDEBAR");
  if (!v || !*v) return kDefaultSidebarWidth;
  char* end = nullptr;
  const double width = std::strtod(v, &end);
  if (!end || *end || !(width >= 160 && width <= 320)) return kDefaultSidebarWidth;
  return static_cast<int>(std::lround(width));
}

void SearchWindowController::applyCompactMode() {
  if (!window_) return;
  SearchWindow& w = *window_;
  closeFiltersDrawer();
  const bool compact = forcedCompact_.value_or(w.width() < kCompactBelow);
  sidebarDockedHidden_ = compact;
  w.setMainLeadingToContent(false);
  w.setSidebarWidth(compact ? 0 : sidebarNormalWidth());
  updateFilterBar();
  updateHintText();
  updateAdaptiveColumns();
}

void SearchWindowController::toggleCompact() {
  const bool compact = !sidebarDockedHidden_;
  forcedCompact_ = compact;
  defaults().set("compactMode", compact);
  defaults().set("compactModeForced", true);
  applyCompactMode();
  runSearch(true);
}

void SearchWindowController::windowResized(bool byUser) {
  // Only the user's own resize forgets the forced layout: restoring the
  // frame, the start-up size and showing the window are no choice of theirs.
  if (byUser && !programmaticResize_ && forcedCompact_) {
    forcedCompact_.reset();
    defaults().remove("compactModeForced");
    defaults().set("compactMode", false);
  }
  QTimer::singleShot(0, this, [this] { applyCompactMode(); });
  QTimer::singleShot(500, this, [this] { layoutDebugLog(); });
}

void SearchWindowController::openFiltersDrawer() {
  if (!window_ || !sidebarDockedHidden_ || drawerOpen_) return;
  SearchWindow& w = *window_;
  drawerOpen_ = true;
  w.setMainLeadingToContent(true);
  w.setSidebarWidth(drawerWidth(w.width()));
  auto* shadow = new QGraphicsDropShadowEffect;
  shadow->setColor(QColor(0, 0, 0, 56));  // black at 0.22
  shadow->setBlurRadius(14);
  shadow->setOffset(2, 0);
  w.sidebar->setGraphicsEffect(shadow);
  w.drawerScrim->show();
  w.drawerScrim->raise();
  w.sidebar->raise();
  w.layoutNow();
  updateFilterBar();
  QTimer::singleShot(0, this, [this] {
    if (window_ && drawerOpen_) window_->sidebar->setFocus(Qt::OtherFocusReason);
  });
}

void SearchWindowController::closeFiltersDrawer() {
  if (!window_ || !drawerOpen_) return;
  SearchWindow& w = *window_;
  drawerOpen_ = false;
  w.drawerScrim->hide();
  w.sidebar->setGraphicsEffect(nullptr);
  w.setMainLeadingToContent(false);
  w.setSidebarWidth(sidebarDockedHidden_ ? 0 : sidebarNormalWidth());
  updateFilterBar();
  w.searchField->setFocus(Qt::OtherFocusReason);
  w.searchField->deselect();
}

void SearchWindowController::toggleFiltersDrawer() {
  if (drawerOpen_)
    closeFiltersDrawer();
  else
    openFiltersDrawer();
}

void SearchWindowController::updateFilterBar() {
  if (!window_) return;
  SearchWindow& w = *window_;
  w.filterBar->setVisible(sidebarDockedHidden_);
  w.setFilterBarHeight(sidebarDockedHidden_ ? kFilterBarHeight : 0);
  const FilterState& state = w.sidebar->state();
  w.filterSummaryLabel->setText(QString::fromStdString(FilterSummary::text(state, service_.volumes())));
  w.resetFiltersButton->setVisible(state.isActive());
  w.showFiltersButton->setText(drawerOpen_ ? QStringLiteral("Скрыть фильтры") : QStringLiteral("Показать фильтры"));
}

void SearchWindowController::resetFiltersFromBar() {
  if (!window_) return;
  window_->sidebar->setState(FilterState{});
  updateFilterBar();
  runSearch(true);
}

void SearchWindowController::layoutDebugLog() const {
  if (!std::getenv("VNT_LAYOUT_LOG") || !window_) return;
  const SearchWindow& w = *window_;
  const ResultsTable& table = *w.table;
  const QHeaderView* header = table.horizontalHeader();
  std::string cols, rects;
  long sum = 0;
  for (int v = 0; v < header->count(); ++v) {
    const int c = header->logicalIndex(v);
    if (header->isSectionHidden(c)) continue;
    const std::string id = ResultsModel::columnIds()[static_cast<size_t>(c)];
    const int x = header->sectionPosition(c), width = header->sectionSize(c);
    if (!cols.empty()) {
      cols += ',';
      rects += ',';
    }
    cols += id + "=" + std::to_string(width);
    rects += id + ":" + std::to_string(x) + "-" + std::to_string(x + width);
    sum += width;
  }
  const int viewport = table.viewport()->width();
  std::fprintf(stderr,
               "LAYOUT window=%dx%d main=%d sidebar=%s drawer=%s cols=[%s] rects=[%s] sum=%ld spacing=0.0 table=%d "
               "clip=%d scroll=%d hscroll=%s filterBar=%s filter=\"%s\" hint=\"%s\"\n",
               w.width(), w.height(), w.mainView->width(), sidebarDockedHidden_ ? "hidden" : "shown",
               drawerOpen_ ? "true" : "false", cols.c_str(), rects.c_str(), sum, std::max(header->length(), viewport),
               viewport, viewport, table.horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff ? "false" : "true",
               w.filterBar->isHidden() ? "hidden" : "shown", w.filterSummaryLabel->text().toUtf8().constData(),
               w.hintLabel->text().toUtf8().constData());
}
