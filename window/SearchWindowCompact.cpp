// The controller's face of the layouts and the layouts themselves
// (window/SearchWindowCompact.h).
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
#include "window/SearchWindowCompact.h"
#include "window/SearchWindowController.h"
#include "window/SidebarView.h"

namespace {

// Settings store used for the remembered compact choice.
platform::Defaults& defaults() { return platform::Defaults::shared(); }

// Narrower windows than this are compact (900 itself is not).
constexpr int kCompactBelow = 900;
// Height of the compact filter bar in pixels; updateFilterBar sets it to 0 when the layout is not
// compact.
constexpr int kFilterBarHeight = 28;
constexpr int kDefaultSidebarWidth = 212;

// The drawer is the window width minus 260, clamped to between 240 and 300. For example, 600 gives
// 340, so 300; 480 gives 220, so 240.
int drawerWidth(int windowWidth) { return std::clamp(windowWidth - 260, 240, 300); }

}  // namespace

// ---------------------------------------------------------------- the controller's face

void SearchWindowController::applyCompactMode() { compact_.apply(); }
void SearchWindowController::toggleCompact() { compact_.toggle(); }
void SearchWindowController::windowResized(bool byUser) { compact_.windowResized(byUser); }
void SearchWindowController::openFiltersDrawer() { compact_.openDrawer(); }
void SearchWindowController::closeFiltersDrawer() { compact_.closeDrawer(); }
void SearchWindowController::toggleFiltersDrawer() { compact_.toggleDrawer(); }
void SearchWindowController::updateFilterBar() { compact_.updateFilterBar(); }
void SearchWindowController::resetFiltersFromBar() { compact_.resetFiltersFromBar(); }
int SearchWindowController::sidebarNormalWidth() { return CompactLayout::sidebarNormalWidth(); }
void SearchWindowController::layoutDebugLog() const { compact_.debugLog(); }

// ---------------------------------------------------------------- the layout

CompactLayout::CompactLayout(SearchWindowController& window) : c_(window) {
  // forced_ is set only when a forced choice was stored; the stored compactMode then decides, with
  // false when unset. Otherwise the window width decides.
  if (defaults().boolValue("compactModeForced").value_or(false))
    forced_ = defaults().boolValue("compactMode").value_or(false);
}

int CompactLayout::sidebarNormalWidth() {
  // The VNT_SIDEBAR environment variable overrides the width only when the whole string parses as
  // a number from 160 to 320, rounded to the nearest pixel. "200.6" gives 201; "150", "200px" or
  // NaN fall back to 212.
  const char* v = std::getenv("VNT_SIDEBAR");
  if (!v || !*v) return kDefaultSidebarWidth;
  char* end = nullptr;
  const double width = std::strtod(v, &end);
  if (!end || *end || !(width >= 160 && width <= 320)) return kDefaultSidebarWidth;
  return static_cast<int>(std::lround(width));
}

void CompactLayout::apply() {
  if (!c_.window()) return;
  SearchWindow& w = *c_.window();
  // The drawer is closed first, so the sidebar width set below is the layout's own and not the
  // drawer's.
  closeDrawer();
  // A forced choice wins; otherwise a width of 899 is compact and 900 is not.
  const bool compact = forced_.value_or(w.width() < kCompactBelow);
  compact_ = compact;
  w.setMainLeadingToContent(false);
  w.setSidebarWidth(compact ? 0 : sidebarNormalWidth());
  updateFilterBar();
  c_.updateHintText();
  // These run after the sidebar width is set, so the filter bar, the hint and the adaptive columns
  // see the new layout.
  c_.updateAdaptiveColumns();
}

void CompactLayout::toggle() {
  const bool compact = !compact_;
  // Both keys are stored as forced, so the constructor restores this choice on the next start.
  forced_ = compact;
  defaults().set("compactMode", compact);
  defaults().set("compactModeForced", true);
  apply();
  c_.runSearch(true);
}

void CompactLayout::windowResized(bool byUser) {
  // Only the user's own resize forgets the forced layout: restoring the
  // frame, the start-up size and showing the window are no choice of theirs.
  if (byUser && !programmaticResize_ && forced_) {
    forced_.reset();
    defaults().remove("compactModeForced");
    defaults().set("compactMode", false);
  }
  // Layout is applied on the next turn of the event loop, once the resize has settled. The debug
  // log runs half a second later and prints only when VNT_LAYOUT_LOG is set.
  QTimer::singleShot(0, &c_, [this] { apply(); });
  QTimer::singleShot(500, &c_, [this] { debugLog(); });
}

void CompactLayout::resizeByProgram(const std::function<void()>& resize) {
  // While the flag is set, a windowResized call made during resize does not clear the forced
  // layout.
  programmaticResize_ = true;
  resize();
  programmaticResize_ = false;
}

void CompactLayout::openDrawer() {
  // The drawer opens only in the compact layout and only when it is not already open, so repeated
  // calls add no second shadow.
  if (!c_.window() || !compact_ || drawerOpen_) return;
  SearchWindow& w = *c_.window();
  drawerOpen_ = true;
  w.setMainLeadingToContent(true);
  w.setSidebarWidth(drawerWidth(w.width()));
  // A new shadow is made on each open. The sidebar takes it over, and closeDrawer's nullptr
  // removes it.
  auto* shadow = new QGraphicsDropShadowEffect;
  shadow->setColor(QColor(0, 0, 0, 56));  // black at 0.22
  shadow->setBlurRadius(14);
  shadow->setOffset(2, 0);
  w.sidebar->setGraphicsEffect(shadow);
  w.drawerScrim->show();
  // The scrim is raised first and the sidebar after it, so the sidebar sits above the scrim and
  // the scrim above the content.
  w.drawerScrim->raise();
  w.sidebar->raise();
  w.layoutNow();
  updateFilterBar();
  // Focus moves on the next turn of the event loop and is checked again there, because the drawer
  // may already be closed or the window gone.
  QTimer::singleShot(0, &c_, [this] {
    if (c_.window() && drawerOpen_) c_.window()->sidebar->setFocus(Qt::OtherFocusReason);
  });
}

void CompactLayout::closeDrawer() {
  if (!c_.window() || !drawerOpen_) return;
  SearchWindow& w = *c_.window();
  drawerOpen_ = false;
  w.drawerScrim->hide();
  w.sidebar->setGraphicsEffect(nullptr);
  w.setMainLeadingToContent(false);
  w.setSidebarWidth(compact_ ? 0 : sidebarNormalWidth());
  updateFilterBar();
  // Focus returns to the search field with no selection, so the next keystroke does not replace
  // the query.
  w.searchField->setFocus(Qt::OtherFocusReason);
  w.searchField->deselect();
}

void CompactLayout::toggleDrawer() {
  if (drawerOpen_)
    closeDrawer();
  else
    openDrawer();
}

void CompactLayout::updateFilterBar() {
  if (!c_.window()) return;
  SearchWindow& w = *c_.window();
  w.filterBar->setVisible(compact_);
  w.setFilterBarHeight(compact_ ? kFilterBarHeight : 0);
  const FilterState& state = w.sidebar->state();
  w.filterSummaryLabel->setText(QString::fromStdString(FilterSummary::text(state, c_.service().volumes())));
  // The reset button shows only while some filter is active.
  w.resetFiltersButton->setVisible(state.isActive());
  w.showFiltersButton->setText(drawerOpen_ ? QStringLiteral("Скрыть фильтры") : QStringLiteral("Показать фильтры"));
}

void CompactLayout::resetFiltersFromBar() {
  if (!c_.window()) return;
  // Every filter is cleared and the bar updated before searching, so the summary no longer names
  // the old filters.
  c_.window()->sidebar->setState(FilterState{});
  updateFilterBar();
  c_.runSearch(true);
}

void CompactLayout::debugLog() const {
  if (!std::getenv("VNT_LAYOUT_LOG") || !c_.window()) return;
  const SearchWindow& w = *c_.window();
  const ResultsTable& table = *w.table;
  const QHeaderView* header = table.horizontalHeader();
  std::string cols, rects;
  long sum = 0;
  // Columns are listed in visual order through logicalIndex, skipping hidden ones. Each adds
  // "id=width" to cols and "id:x-(x+width)" to rects, and its width to sum.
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
  // Prints one line to stderr; table is the larger of the header's length and the viewport's
  // width.
  std::fprintf(stderr,
               "LAYOUT window=%dx%d main=%d sidebar=%s drawer=%s cols=[%s] rects=[%s] sum=%ld spacing=0.0 table=%d "
               "clip=%d scroll=%d hscroll=%s filterBar=%s filter=\"%s\" hint=\"%s\"\n",
               w.width(), w.height(), w.mainView->width(), compact_ ? "hidden" : "shown",
               drawerOpen_ ? "true" : "false", cols.c_str(), rects.c_str(), sum, std::max(header->length(), viewport),
               viewport, viewport, table.horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff ? "false" : "true",
               w.filterBar->isHidden() ? "hidden" : "shown", w.filterSummaryLabel->text().toUtf8().constData(),
               w.hintLabel->text().toUtf8().constData());
}
