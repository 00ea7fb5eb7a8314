/*
 * Builds the search window's views in code, places them by hand, and keeps the window's frame in
 * the shared defaults store. The constructor creates every view, colours it with applyColors and
 * lays it out. layoutNow places the menu bar, sidebar, main column and scrim; layoutMainColumn
 * then stacks the column's rows from top to bottom and calls layoutOverlay for the indexing
 * overlay. Each setter changes one layout input and reruns the layout. Moves and resizes of the
 * shown window restart a one-second single-shot timer that saves the frame, hiding saves at once
 * if a save is pending, and restoreFrame reads the frame back.
 */
#include "window/SearchWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/Defaults.h"
#include "ui/BusyIndicator.h"
#include "ui/WindowStyle.h"
#include "window/ElidedLabel.h"
#include "window/Glyphs.h"
#include "window/ResultsTable.h"
#include "window/ScrimView.h"
#include "window/SearchField.h"
#include "window/SidebarView.h"

namespace {

// The key under which saveFrame writes, and restoreFrame reads, the window's rectangle.
const char* const kFrameKey = "vantrel.mainWindow";

// Labels built here show their text exactly as given and never read it as rich text.
QLabel* plainLabel(QWidget* parent, const QString& text = {}) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  return l;
}

// Both text roles are set, so the colour works on labels (WindowText) and on buttons (ButtonText)
// alike.
void setTextColor(QWidget* w, const QColor& c) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::WindowText, c);
  pal.setColor(QPalette::ButtonText, c);
  w->setPalette(pal);
}

// Makes a borderless flat text button with a pointing-hand cursor. Its accessible name can differ
// from its visible title.
QPushButton* inlineButton(QWidget* parent, const QString& title, const QString& accessible) {
  auto* b = new QPushButton(title, parent);
  b->setFlat(true);
  b->setFont(WindowStyle::font(11, QFont::Medium));
  b->setCursor(Qt::PointingHandCursor);
  b->setAccessibleName(accessible);
  b->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 2px; }"));
  return b;
}

}  // namespace

// The window starts at its default size, centred on the primary screen's available area, and
// restoreFrame may replace this later. Without a primary screen it keeps Qt's default position.
SearchWindow::SearchWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle(QStringLiteral("Mivol"));
  setMinimumSize(minimumWidth, minimumHeight);
  resize(defaultWidth, defaultHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(defaultWidth / 2, defaultHeight / 2));
  }

  // Content, from back to front: main column, scrim, sidebar.
  mainView = new QWidget(this);
  mainView->setObjectName(QStringLiteral("mainView"));
  // Qt stacks siblings in creation order, so making the scrim after mainView and before the
  // sidebar puts it above the column and below the sidebar. It stays hidden until the drawer
  // opens.
  drawerScrim = new ScrimView(this);
  drawerScrim->hide();
  sidebar = new SidebarView(this);
  sidebar->setObjectName(QStringLiteral("sidebar"));

  searchField = new SearchField(mainView);
  searchField->setObjectName(QStringLiteral("searchField"));
  searchField->setPlaceholderText(QStringLiteral("Поиск файлов и папок"));
  searchField->setFont(WindowStyle::font(18));
  searchField->setClearButtonEnabled(true);
  // The leading action serves only as the magnifier icon. applyColors gives it its image through
  // searchIcon_.
  searchIcon_ = searchField->addAction(QIcon(), QLineEdit::LeadingPosition);

  settingsButton = new QToolButton(mainView);
  settingsButton->setObjectName(QStringLiteral("settingsButton"));
  settingsButton->setAutoRaise(true);
  settingsButton->setIconSize(QSize(18, 18));
  settingsButton->setToolTip(QStringLiteral("Настройки"));
  settingsButton->setAccessibleName(QStringLiteral("Настройки"));
  settingsButton->setCursor(Qt::PointingHandCursor);

  banner = new QPushButton(mainView);
  banner->setObjectName(QStringLiteral("banner"));
  banner->setFlat(true);
  banner->setFont(WindowStyle::font(12));
  banner->setCursor(Qt::PointingHandCursor);
  banner->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; padding: 0; }"));
  setTextColor(banner, WindowStyle::orange());
  // Only the full title is stored here. layoutMainColumn writes the shortened text into the
  // button.
  bannerTitle_ = QStringLiteral(
      "Нет полного доступа к диску — часть файлов не находится. Нажмите, чтобы открыть настройки.");

  separator = new QFrame(mainView);
  separator->setFrameShape(QFrame::HLine);
  separator->setFrameShadow(QFrame::Plain);

  filterBar = new QWidget(mainView);
  filterBar->setObjectName(QStringLiteral("filterBar"));
  // The bar starts hidden, and with filterBarHeight_ at zero it takes no room in the column.
  filterBar->hide();
  auto* bar = new QHBoxLayout(filterBar);
  bar->setContentsMargins(18, 0, 18, 0);
  bar->setSpacing(8);
  filterSummaryLabel = new ElidedLabel(filterBar);
  filterSummaryLabel->setFont(WindowStyle::font(11));
  showFiltersButton = inlineButton(filterBar, QStringLiteral("Показать фильтры"),
                                   QStringLiteral("Показать или скрыть фильтры"));
  resetFiltersButton = inlineButton(filterBar, QStringLiteral("Сбросить"), QStringLiteral("Сбросить фильтры"));
  // Reset starts hidden. The bar's layout gives the room to the summary, which has stretch 1.
  resetFiltersButton->hide();
  bar->addWidget(filterSummaryLabel, 1);
  bar->addWidget(showFiltersButton);
  bar->addWidget(resetFiltersButton);

  table = new ResultsTable(mainView);
  table->setObjectName(QStringLiteral("resultsTable"));
  table->setFrameShape(QFrame::NoFrame);
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  table->verticalHeader()->setDefaultSectionSize(26);
  table->verticalHeader()->setMinimumSectionSize(16);
  table->horizontalHeader()->setMinimumSectionSize(60);
  table->horizontalHeader()->setSectionsMovable(true);
  table->horizontalHeader()->setStretchLastSection(false);
  table->horizontalHeader()->setHighlightSections(false);
  table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The view does no sorting of its own. A header click only moves the sort indicator, and the
  // column code turns that into a new search.
  table->setSortingEnabled(false);

  emptyLabel = plainLabel(mainView);
  emptyLabel->setObjectName(QStringLiteral("emptyLabel"));
  emptyLabel->setWordWrap(true);
  emptyLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  emptyLabel->setFont(WindowStyle::font(15, QFont::Medium));

  statusLabel = new ElidedLabel(mainView);
  statusLabel->setObjectName(QStringLiteral("statusLabel"));
  statusLabel->setFont(WindowStyle::font(11));
  statusLabel->setText(QStringLiteral("Готовлю индекс…"));
  hintLabel = new ElidedLabel(mainView);
  hintLabel->setObjectName(QStringLiteral("hintLabel"));
  hintLabel->setFont(WindowStyle::font(11));
  hintLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  emptyIcon = new QLabel(mainView);
  emptyIcon->setObjectName(QStringLiteral("emptyIcon"));

  indexingOverlay = new QWidget(mainView);
  indexingOverlay->setObjectName(QStringLiteral("indexingOverlay"));
  indexingOverlay->setAutoFillBackground(true);
  indexingOverlay->hide();
  indexingSpinner = new BusyIndicator(indexingOverlay);
  indexingTitle = plainLabel(indexingOverlay, QStringLiteral("Идёт индексация файлов"));
  indexingTitle->setFont(WindowStyle::font(18, QFont::DemiBold));
  indexingTitle->setAlignment(Qt::AlignCenter);
  indexingSubtitle = plainLabel(indexingOverlay);
  indexingSubtitle->setFont(WindowStyle::font(13));
  indexingSubtitle->setAlignment(Qt::AlignCenter);
  indexingHint = plainLabel(indexingOverlay, QStringLiteral(
      "Ищу файлы по именам на дисках и в папках. Поиск заработает, как только появится первая часть индекса — "
      "обычно через минуту. Окно можно свернуть."));
  indexingHint->setFont(WindowStyle::font(11));
  indexingHint->setWordWrap(true);
  indexingHint->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

  // Colours are applied before the first layout because layoutMainColumn reads the empty icon's
  // pixmap size, which applyColors sets.
  applyColors();

  // Debounces frame saving: each move or resize restarts the one-second countdown, so a drag
  // writes to the store once, after it settles.
  frameSaveTimer_ = new QTimer(this);
  frameSaveTimer_->setSingleShot(true);
  frameSaveTimer_->setInterval(1000);
  connect(frameSaveTimer_, &QTimer::timeout, this, &SearchWindow::saveFrame);

  layoutNow();
}

SearchWindow::~SearchWindow() = default;

void SearchWindow::applyColors() {
  // Every colour comes from the palette now in force: a theme switched
  // while the window is open reaches all of them.
  searchIcon_->setIcon(QIcon(Glyphs::magnifier(16, WindowStyle::secondaryText(), 1.6)));
  settingsButton->setIcon(Glyphs::gear(18, WindowStyle::secondaryText()));
  statusLabel->setColor(WindowStyle::secondaryText());
  hintLabel->setColor(WindowStyle::secondaryText());
  filterSummaryLabel->setColor(WindowStyle::secondaryText());
  setTextColor(emptyLabel, WindowStyle::secondaryText());
  setTextColor(indexingSubtitle, WindowStyle::secondaryText());
  setTextColor(indexingHint, WindowStyle::tertiaryText());
  setTextColor(showFiltersButton, WindowStyle::accent());
  setTextColor(resetFiltersButton, WindowStyle::accent());
  emptyIcon->setPixmap(Glyphs::magnifier(28, WindowStyle::tertiaryText(), 1.6));
  // The overlay fills with the window's own Window colour, so it hides the column beneath it under
  // any palette.
  QPalette pal = indexingOverlay->palette();
  pal.setColor(QPalette::Window, palette().color(QPalette::Window));
  indexingOverlay->setPalette(pal);
}

void SearchWindow::changeEvent(QEvent* event) {
  // Only palette changes recolour the views; every event still reaches the base class.
  if (event->type() == QEvent::PaletteChange) applyColors();
  QWidget::changeEvent(event);
}

void SearchWindow::setSidebarWidth(int width) {
  // A negative width counts as zero. A zero width hides the sidebar, and the main column then
  // begins at the left edge.
  sidebarWidth_ = std::max(0, width);
  sidebar->setVisible(sidebarWidth_ > 0);
  layoutNow();
}

void SearchWindow::setMainLeadingToContent(bool toContent) {
  mainLeadingToContent_ = toContent;
  layoutNow();
}

void SearchWindow::setFilterBarHeight(int height) {
  filterBarHeight_ = std::max(0, height);
  layoutNow();
}

void SearchWindow::setBannerTitle(const QString& title) {
  bannerTitle_ = title;
  banner->setAccessibleName(title);
  // Only the main column depends on the title, so the outer layout is not redone. The accessible
  // name keeps the whole title, even when the shown text is shortened.
  layoutMainColumn();
}

void SearchWindow::setMenuBar(QMenuBar* bar) {
  menuBar_ = bar;
  layoutNow();
}

void SearchWindow::layoutNow() {
  const int w = width();
  int top = 0;
  // A native (global) menu bar takes no room in the window. Otherwise the bar spans the top edge
  // and pushes every view down by its hint height.
  if (menuBar_ && !menuBar_->isNativeMenuBar()) {
    top = menuBar_->sizeHint().height();
    menuBar_->setGeometry(0, 0, w, top);
  }
  const int h = std::max(0, height() - top);
  sidebar->setGeometry(0, top, sidebarWidth_, h);
  // Beside the sidebar, a 212-wide sidebar in a 1000-wide window gives a column 788 wide at x 212.
  // With mainLeadingToContent_ the column instead starts at x 0, under the sidebar.
  const int mainX = mainLeadingToContent_ ? 0 : sidebarWidth_;
  mainView->setGeometry(mainX, top, std::max(0, w - mainX), h);
  // The scrim covers the full width below the menu bar, including the sidebar's area.
  drawerScrim->setGeometry(0, top, w, h);
  layoutMainColumn();
}

void SearchWindow::layoutMainColumn() {
  const int w = mainView->width(), h = mainView->height();

  // The field is at least 30 high. Its width leaves an 18-pixel margin on each side, the 24-wide
  // gear and an 8-pixel gap, so a column 788 wide gives a field 720 wide.
  const int fieldH = std::max(30, searchField->sizeHint().height());
  const int fieldW = std::max(0, w - 18 - 8 - 24 - 18);
  searchField->setGeometry(18, 30, fieldW, fieldH);
  // The gear is centred vertically on the field: with a field 30 high, its top sits at y 33.
  settingsButton->setGeometry(w - 18 - 24, 30 + fieldH / 2 - 12, 24, 24);

  // The banner's row keeps its height while the banner is hidden, so the
  // list starts at the same place with or without it.
  const int bannerH = banner->fontMetrics().height() + 2;
  const int bannerY = 30 + fieldH + 6;
  const int bannerMaxW = std::max(0, w - 36);
  // The text is shortened to the room minus the 4 pixels of padding added back below. The button
  // is only as wide as the shown text plus that padding.
  const QString shown = banner->fontMetrics().elidedText(bannerTitle_, Qt::ElideRight, bannerMaxW - 4);
  banner->setText(shown);
  banner->setGeometry(18, bannerY, std::min(bannerMaxW, banner->fontMetrics().horizontalAdvance(shown) + 4),
                      bannerH);

  // The separator spans the column 6 pixels below the banner row. The filter bar starts right
  // under its 1-pixel line and is filterBarHeight_ tall, which is 0 by default.
  const int sepY = bannerY + bannerH + 6;
  separator->setGeometry(0, sepY, w, 1);
  const int barY = sepY + 1;
  filterBar->setGeometry(0, barY, w, filterBarHeight_);

  const int statusH = statusLabel->fontMetrics().height();
  // The status row sits 8 pixels above the column's bottom edge. lineW is the width left between
  // the 18-pixel margins.
  const int statusY = h - 8 - statusH;
  const int lineW = std::max(0, w - 36);
  // The hint keeps its whole text unless both lines do not fit side by
  // side; then the status line, which changes with every answer, keeps at
  // least three fifths of the row.
  const int hintNatural = hintLabel->naturalWidth();
  int hintW = hintNatural;
  if (statusLabel->naturalWidth() + 12 + hintNatural > lineW)
    hintW = std::min(hintNatural, std::max(0, lineW * 2 / 5 - 12));
  statusLabel->setGeometry(18, statusY, std::max(0, lineW - 12 - hintW), statusH);
  hintLabel->setGeometry(w - 18 - hintW, statusY, hintW, statusH);

  const int tableY = barY + filterBarHeight_;
  // The table fills the space from the filter bar down to 6 pixels above the status row, and its
  // height never goes below zero.
  const int tableH = std::max(0, statusY - 6 - tableY);
  table->setGeometry(0, tableY, w, tableH);

  const int emptyW = std::min(420, std::max(0, w - 36));
  const int emptyH = emptyLabel->heightForWidth(emptyW);
  // The empty-state text is at most 420 wide and centred 10 pixels above the table's middle. Its
  // icon sits 12 pixels above the text's top.
  const int emptyCenterY = tableY + tableH / 2 - 10;
  emptyLabel->setGeometry((w - emptyW) / 2, emptyCenterY - emptyH / 2, emptyW, std::max(0, emptyH));
  // The icon's size comes from its pixmap in device-independent pixels, so a high-density pixmap
  // is not laid out larger.
  const QSize iconSize = emptyIcon->pixmap().deviceIndependentSize().toSize();
  emptyIcon->setGeometry((w - iconSize.width()) / 2, emptyLabel->y() - 12 - iconSize.height(), iconSize.width(),
                         iconSize.height());

  // The overlay covers the whole main column, including the search field.
  indexingOverlay->setGeometry(0, 0, w, h);
  layoutOverlay();
}

void SearchWindow::layoutOverlay() {
  const int w = indexingOverlay->width(), h = indexingOverlay->height();
  const QSize spin = indexingSpinner->sizeHint();
  // The spinner is centred 70 pixels above the overlay's middle. The title sits 16 below it, the
  // subtitle 8 below the title, and the hint 18 below the subtitle, at most 430 wide.
  const int spinY = h / 2 - 70 - spin.height() / 2;
  indexingSpinner->setGeometry((w - spin.width()) / 2, spinY, spin.width(), spin.height());
  const int titleY = spinY + spin.height() + 16;
  const int titleH = indexingTitle->sizeHint().height();
  indexingTitle->setGeometry(0, titleY, w, titleH);
  const int subY = titleY + titleH + 8;
  const int subH = indexingSubtitle->fontMetrics().height();
  indexingSubtitle->setGeometry(18, subY, std::max(0, w - 36), subH);
  const int hintW = std::min(430, std::max(0, w - 36));
  indexingHint->setGeometry((w - hintW) / 2, subY + subH + 18, hintW, indexingHint->heightForWidth(hintW));
}

void SearchWindow::resizeEvent(QResizeEvent* event) {
  // The layout runs on every resize, shown or not. Only a shown window schedules a frame save, so
  // sizing done before the first show is not stored.
  QWidget::resizeEvent(event);
  layoutNow();
  if (isVisible()) frameSaveTimer_->start();
  // byUser needs a spontaneous event from the window system, a shown window, a valid previous size
  // and a real change. The first resize has an invalid old size, so it never counts as the user's.
  emit resized(event->spontaneous() && isVisible() && event->oldSize().isValid() &&
               event->oldSize() != event->size());
}

void SearchWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (isVisible()) frameSaveTimer_->start();
}

void SearchWindow::closeEvent(QCloseEvent* event) {
  // Closing only hides: the same window, query and results come back.
  event->accept();
  // closing is emitted after the event is accepted, before Qt hides the window.
  emit closing();
}

void SearchWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // A pending save is written at once when the window hides, so a move or resize made just before
  // hiding is kept. With no save pending, nothing is written.
  if (frameSaveTimer_->isActive()) {
    frameSaveTimer_->stop();
    saveFrame();
  }
}

void SearchWindow::saveFrame() {
  const QRect g = geometry();
  // The frame is stored as a JSON object of four integers under the keys that restoreFrame reads.
  platform::Defaults::shared().set(kFrameKey, {{"x", g.x()}, {"y", g.y()}, {"width", g.width()}, {"height", g.height()}});
}

bool SearchWindow::restoreFrame() {
  const auto frame = platform::Defaults::shared().dictionary(kFrameKey);
  // With no stored dictionary there is nothing to apply, and the window keeps the placement the
  // constructor gave it.
  if (!frame) return false;
  auto number = [&](const char* key) -> std::optional<int> {
    const auto it = frame->find(key);
    if (it == frame->end() || !it->is_number()) return std::nullopt;
    const double v = it->get<double>();
    // A value must be a JSON number strictly between -100000 and 100000; the negated test also
    // rejects anything that fails the comparison. The cast truncates fractions toward zero.
    if (!(v > -100000 && v < 100000)) return std::nullopt;
    return static_cast<int>(v);
  };
  const auto x = number("x"), y = number("y"), w = number("width"), h = number("height");
  // A single missing or out-of-range value rejects the whole frame.
  if (!x || !y || !w || !h) return false;
  // The size is raised to the minimum, so a stored 500×400 becomes 760×560. The position is kept
  // as stored.
  const QRect want(*x, *y, std::max(*w, minimumWidth), std::max(*h, minimumHeight));
  // A frame from a screen that is gone keeps its size, centred on this one.
  for (const QScreen* screen : QGuiApplication::screens()) {
    // Overlapping any screen's available area, even by one pixel, is enough to apply the frame
    // unchanged.
    if (screen->availableGeometry().intersects(want)) {
      setGeometry(want);
      return true;
    }
  }
  // This path also returns true: the stored size is applied even though the stored position is
  // not.
  resize(want.size());
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(want.width() / 2, want.height() / 2));
  return true;
}
