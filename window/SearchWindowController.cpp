/*
 * Builds the one search window, wires its views to the controller, and runs each search from start
 * to display. The constructor sets the road's two callbacks before build() runs, because build()
 * can already start a search when VNT_QUERY is set. runSearch takes a fresh token from the road,
 * keeps the selection by path, and turns a typed existing path into a folder filter. With a blank
 * field and no active filter it shows recently opened files; otherwise it sends the query, and the
 * road hands the answer to applyAnswer. applyAnswer replaces the rows, selects the kept paths
 * again, refreshes the sidebar counts and prefetches cloud status.
 */
#include "window/SearchWindowController.h"

#include <sys/stat.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/Defaults.h"
#include "platform/PathProbe.h"
#include "platform/qt/MainClock.h"
#include "prefs/ChangeNotifications.h"
#include "prefs/IndexStats.h"
#include "prefs/Permissions.h"
#include "prefs/SettingChoices.h"
#include "service/Frecency.h"
#include "service/IndexController.h"
#include "ui/AppTheme.h"
#include "window/CloudStatus.h"
#include "window/ElidedLabel.h"
#include "window/ResultsModel.h"
#include "window/ResultsTable.h"
#include "window/ScrimView.h"
#include "window/SearchField.h"
#include "window/SearchWindow.h"
#include "window/SidebarView.h"
#include "window/WindowReport.h"

namespace {

// Upper bound on the recently-opened list; showRecentlyOpened stops adding rows once it holds this
// many.
constexpr size_t kMaxRecentRows = 60;

platform::Defaults& defaults() { return platform::Defaults::shared(); }

std::string bytes(const QString& s) { return s.toUtf8().toStdString(); }

// Spaces and tabs only: other blanks are part of the query.
QString trimSpacesTabs(const QString& s) {
  // The view returned by trimSpacesTabs points into `all`, so the QString is built from it before
  // `all` goes out of scope at return.
  const std::string all = bytes(s);
  const std::string_view trimmed = actions::SearchRoad::trimSpacesTabs(all);
  return QString::fromUtf8(trimmed.data(), static_cast<qsizetype>(trimmed.size()));
}

// "/a/b/c.txt" gives "c.txt"; a path without a slash comes back whole, and one ending in a slash
// gives an empty name.
std::string lastComponent(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A decimal integer: an optional sign and digits, nothing else.
std::optional<int> envInteger(const char* name) {
  // An unset or empty variable counts as absent rather than as zero.
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  const char* p = v;
  if (*p == '+' || *p == '-') ++p;
  // A lone "+" or "-" has no digits and is rejected.
  if (!*p) return std::nullopt;
  // Any character other than a digit after the sign rejects the whole value: " 5", "5x" and "1.0"
  // all give nullopt, while "+12" gives 12.
  for (const char* q = p; *q; ++q)
    if (*q < '0' || *q > '9') return std::nullopt;
  // strtoll sets errno only on overflow, so it is cleared first; values outside the 32-bit range
  // are rejected as well, so the cast below cannot truncate.
  errno = 0;
  const long long x = std::strtoll(v, nullptr, 10);
  if (errno == ERANGE || x < INT32_MIN || x > INT32_MAX) return std::nullopt;
  return static_cast<int>(x);
}

std::optional<double> envNumber(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  char* end = nullptr;
  // The whole string must parse: "1e3" gives 1000, "800px" is rejected, and so are infinities and
  // NaN.
  const double x = std::strtod(v, &end);
  if (!end || *end || !std::isfinite(x)) return std::nullopt;
  return x;
}

// A row for a recently opened path that still exists, from its own status.
ResultRow recentRow(const std::string& path, const struct stat& st) {
  // The row is built from the file's own stat rather than from the index, so idx is -1 instead of
  // an index position.
  ResultRow r;
  r.idx = -1;
  r.name = lastComponent(path);
  r.path = path;
  r.isDir = S_ISDIR(st.st_mode);
  // Directories get size 0 whatever st_size reports.
  r.size = r.isDir ? 0 : static_cast<int64_t>(st.st_size);
  r.modified = static_cast<int64_t>(st.st_mtime);
  // A kind code with no matching FileKind falls back to other.
  r.kind = FileKind::fromPosition(FileIndex::kindCode(r.name, r.isDir)).value_or(FileKind::other);
  return r;
}

}  // namespace

// ---------------------------------------------------------------- making

SearchWindowController::SearchWindowController(IndexController& service, QObject* parent)
    : SearchWindowController(service, platform::mainThreadClock(), parent) {}

SearchWindowController::SearchWindowController(IndexController& service, platform::Clock& clock, QObject* parent)
    : QObject(parent), service_(service), clock_(clock) {
  // Settled typing counts as a user search (its query is remembered and the first row is
  // selected). A due re-search goes through autoResearch, which can redo a duplicates list
  // instead.
  road_.onTypingSettled = [this] { runSearch(true); };
  road_.onResearchDue = [this] { autoResearch(); };
  build();
}

SearchWindowController::~SearchWindowController() {
  // The window has no QObject parent here, so the controller deletes it itself; the QPointer is
  // null if the window was already destroyed.
  if (window_) delete window_.data();
}

void SearchWindowController::build() {
  // The model must exist before the table's setModel, and the columns attach only after the model
  // is set.
  window_ = new SearchWindow;
  window_->restoreFrame();
  model_ = new ResultsModel(this);
  SearchWindow& w = *window_;
  w.sidebar->isNetworkScanRunning = [service = &service_](const std::string& mount) {
    const auto st = service->networkState(mount);
    // True only when the service knows the mount and reports it scanning; an unknown mount gives
    // false.
    return st && st->state == IndexController::VolumeIndexState::scanning;
  };

  // 1. The sidebar's clicks search with the sidebar's own state.
  w.sidebar->onFilterChange = [self = QPointer(this)](const FilterState&) {
    if (!self) return;
    self->runSearch(true);
    self->updateFilterBar();
  };

  // 2, 3. Field and gear button.
  connect(w.searchField, &QLineEdit::textEdited, this, &SearchWindowController::textChanged);
  w.searchField->onCommand = [self = QPointer(this)](SearchField::Command c) {
    // Once the controller is gone the callback reports the command as not handled.
    return self && self->handleFieldCommand(static_cast<int>(c));
  };
  connect(w.settingsButton, &QToolButton::clicked, this, &SearchWindowController::openSettingsWindow);

  // 4, 5. Table and its five columns.
  ResultsTable& t = *w.table;
  t.setModel(model_);
  // Names mark the words of what the field holds now.
  model_->queryText = [field = QPointer(w.searchField)] { return field ? field->text() : QString(); };
  columns_.attach();
  connect(&t, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) { openSelected(); });
  // Wraps a function taking the controller plus arguments into a callback that checks the QPointer
  // first, so table callbacks that fire after the controller is destroyed do nothing.
  auto weak = [self = QPointer(this)](auto f) {
    return [self, f](auto&&... args) {
      if (self) f(*self, std::forward<decltype(args)>(args)...);
    };
  };
  t.onSpace = weak([](SearchWindowController& c) { c.togglePreview(); });
  t.onBackToField = weak([](SearchWindowController& c) { c.focusField(); });
  t.onTypeThrough = weak([](SearchWindowController& c, const QString& text) { c.typeThrough(text); });
  t.onOpen = weak([](SearchWindowController& c) { c.openSelected(); });
  t.onReveal = weak([](SearchWindowController& c) { c.revealSelected(); });
  t.onCopyFile = weak([](SearchWindowController& c) { c.copyFile(); });
  t.onCopyPath = weak([](SearchWindowController& c) { c.copyPath(); });
  t.onClose = weak([](SearchWindowController& c) { c.hideWindow(); });
  t.onOpenNumber = weak([](SearchWindowController& c, int n) { c.openNumber(n); });
  t.onUndo = weak([](SearchWindowController& c) { c.undoLastAction(); });

  // 6. Resizes, column visibility and its notification.
  connect(&w, &SearchWindow::resized, this, &SearchWindowController::windowResized);
  contextMenu();
  columns_.applyVisibility();
  auto& notes = ChangeNotifications::shared();
  connect(&notes, &ChangeNotifications::columnsChanged, this, [this] { columns_.applyVisibility(); });

  // 7. Banner, filter bar, scrim.
  if (const auto text = Permissions::bannerText()) {
    w.setBannerTitle(QString::fromStdString(*text));
  } else {
    w.banner->hide();
  }
  connect(w.banner, &QPushButton::clicked, this, &SearchWindowController::openPermissionsWindow);
  connect(w.showFiltersButton, &QPushButton::clicked, this, &SearchWindowController::toggleFiltersDrawer);
  connect(w.resetFiltersButton, &QPushButton::clicked, this, &SearchWindowController::resetFiltersFromBar);
  w.drawerScrim->onClick = [self = QPointer(this)] {
    if (self) self->closeFiltersDrawer();
  };
  w.hintLabel->setText(status_.hintBaseText());

  // 8. Access banner changes, and the application going to the background.
  connect(&notes, &ChangeNotifications::permissionsChanged, this, &SearchWindowController::permissionsChanged);
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    if (s != Qt::ApplicationActive) appDeactivated();
  });
  connect(&w, &SearchWindow::closing, this, [this] { hideWindow(); });

  // 9. Start-up switches.
  readEnvironment();

  // 10, 11. Theme, text size, the user's column widths.
  AppTheme::apply();
  columns_.applyAppearance();
  columns_.restoreWidths();

  // 12. Layout now and once more when the window has settled.
  applyCompactMode();
  // A second pass 200 ms later chooses the layout again and fits the columns to whatever size the
  // window has by then.
  QTimer::singleShot(200, this, [this] {
    applyCompactMode();
    columns_.autofit();
  });

  // 13. Appearance changes; Escape closes an open drawer before anything else.
  connect(&notes, &ChangeNotifications::appearanceChanged, this, [this] { columns_.applyAppearance(); });
  // Filtering the whole application lets Escape reach eventFilter whichever widget in the window
  // has focus.
  qApp->installEventFilter(this);

  // 14. A query given at start.
  if (const char* q = std::getenv("VNT_QUERY"); q && *q) {
    w.searchField->setText(QString::fromUtf8(q));
    runSearch(true);
  }
}

void SearchWindowController::readEnvironment() {
  FilterState state;
  // The sidebar is seeded only if one of these variables makes the filter active; it gets empty
  // facet counts until the first answer arrives.
  if (const char* k = std::getenv("VNT_KIND")) state.kind = FileKind::fromRawValue(k);
  state.sizeBucket = envInteger("VNT_SIZE");
  state.dateBucket = envInteger("VNT_DATE");
  state.volumeIndex = envInteger("VNT_VOL");
  // An unknown sort name leaves the road's sort mode unchanged.
  if (const char* s = std::getenv("VNT_SORT")) {
    if (const auto mode = SortMode::fromRawValue(s)) road_.setSortMode(*mode);
  }
  if (state.isActive()) window_->sidebar->update(service_.volumes(), FacetCounts{}, state);

  const auto width = envNumber("VNT_WIN_WIDTH"), height = envNumber("VNT_WIN_HEIGHT");
  // Both sizes must parse and lie within 640...100000 by 360...100000: 800 by 300 is ignored
  // entirely. Going through resizeByProgram keeps the resize from clearing a forced layout.
  if (width && height && *width >= 640 && *height >= 360 && *width <= 100000 && *height <= 100000) {
    window_->setMinimumSize(640, 360);
    compact_.resizeByProgram(
        [&] { window_->setGeometry(80, 140, static_cast<int>(*width), static_cast<int>(*height)); });
  }
}

// ---------------------------------------------------------------- showing

void SearchWindowController::show() {
  if (!window_) return;
  // The layout, focus, status and a fresh search all follow the show, so a window reopened after
  // hiding reflects the current width and index.
  window_->show();
  window_->raise();
  window_->activateWindow();
  // Shown again soon after it was hidden, the window system may still count
  // the window as focused; Qt then never hears of a change and leaves the
  // window inactive for good. Being focused, it is the active one.
  if (QGuiApplication::focusWindow() && QGuiApplication::focusWindow() == window_->windowHandle() &&
      QApplication::activeWindow() != window_)
    QApplication::setActiveWindow(window_);
  applyCompactMode();
  focusField();
  refreshStatus();
  runSearch(true);
}

void SearchWindowController::toggle() {
  if (!window_) return;
  // A window that is visible but not active is brought forward rather than hidden.
  if (window_->isVisible() && window_->isActiveWindow()) {
    hideWindow();
    return;
  }
  show();
}

void SearchWindowController::hideWindow() {
  if (window_) window_->hide();
}

void SearchWindowController::focusField() {
  if (!window_) return;
  window_->searchField->setFocus(Qt::OtherFocusReason);
  window_->searchField->selectAll();
}

bool SearchWindowController::eventFilter(QObject* watched, QEvent* event) {
  // Escape is swallowed only while the drawer is open and the key goes to a widget of this window;
  // every other event passes on.
  if (compact_.drawerOpen() && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && window_ && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == window_) {
    closeFiltersDrawer();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------- typing

void SearchWindowController::textChanged() { road_.typed(bytes(window_->searchField->text())); }

bool SearchWindowController::handleFieldCommand(int command) {
  SearchWindow& w = *window_;
  switch (static_cast<SearchField::Command>(command)) {
    case SearchField::Command::moveDown: {
      // With no rows the key is still reported as handled, and the focus stays in the field.
      if (rows().empty()) return true;
      const int current = w.table->selectedRow();
      // Both no selection (-1) and row 0 start at row 0; a selection at row 3 stays at 3.
      const int row = current > 0 ? current : 0;
      w.table->setFocus(Qt::OtherFocusReason);
      w.table->selectOnly(row, true);
      return true;
    }
    case SearchField::Command::insertNewline:
      openSelected();
      return true;
    case SearchField::Command::undoFileAction:
      undoLastAction();
      return true;
    case SearchField::Command::cancel:
      // The first cancel clears the text and searches again; a cancel in an empty field hides the
      // window.
      if (!w.searchField->text().isEmpty()) {
        w.searchField->setText(QString());
        runSearch(true);
      } else {
        hideWindow();
      }
      return true;
  }
  return false;
}

void SearchWindowController::typeThrough(const QString& text) {
  focusField();
  // The typed text is appended to the field's current text, not typed over the selection that
  // focusField just made.
  window_->searchField->setText(window_->searchField->text() + text);
  runSearch(true);
}

void SearchWindowController::openNumber(int n) {
  // n counts from 1: 3 selects and opens row index 2; numbers past the end of the list are
  // ignored.
  if (n < 1 || static_cast<size_t>(n) > rows().size()) return;
  window_->table->selectOnly(n - 1, false);
  openSelected();
}

// ---------------------------------------------------------------- one search

const std::vector<ResultRow>& SearchWindowController::rows() const { return model_->rows(); }

std::vector<ResultRow> SearchWindowController::selectedRows() const {
  std::vector<ResultRow> out;
  if (!window_) return out;
  for (int r : window_->table->selectedRowIndexes())
    if (r >= 0 && static_cast<size_t>(r) < rows().size()) out.push_back(rows()[static_cast<size_t>(r)]);
  return out;
}

void SearchWindowController::runSearch(bool userInitiated) {
  if (!window_) return;
  SearchWindow& w = *window_;
  // The token is raised first, so the answer of any earlier run becomes stale.
  const int64_t token = road_.begin();
  emit searchStarted(token);

  // The selection is captured before a typed path can rewrite the field and the filter.
  const KeptSelection kept = keptSelection();

  // What the user searched for; a re-search of the same text by itself is
  // no new query.
  if (userInitiated) rememberQuery(w.searchField->text());

  // A typed path that exists becomes the sidebar's folder filter.
  const QString trimmed = trimSpacesTabs(w.searchField->text());
  if (trimmed.startsWith(u'/')) {
    const std::string path = bytes(trimmed);
    // A path on a share that does not answer stays a query.
    if (const auto st = platform::PathProbe::stat(path, platform::PathProbe::interactiveSeconds)) {
      const bool isDir = S_ISDIR(st->st_mode);
      FilterState next;
      // An existing file "/home/u/notes.txt" sets the folder filter to that file's folder and
      // leaves "notes.txt" in the field; an existing directory becomes the filter and empties the
      // field. The volume choice is not carried over; the kind, size and date choices are.
      next.pathPrefix = isDir ? path : ResultRow{.path = path}.folder();
      next.kind = w.sidebar->state().kind;
      next.sizeBucket = w.sidebar->state().sizeBucket;
      next.dateBucket = w.sidebar->state().dateBucket;
      w.sidebar->setState(next);
      w.searchField->setText(isDir ? QString() : QString::fromUtf8(lastComponent(path)));
      showActionHint(isDir ? QStringLiteral("Ищу в этой папке") : QStringLiteral("Ищу этот файл"));
    }
  }

  // Read only after the path conversion, so a converted path is searched by its name or by
  // nothing.
  const QString query = w.searchField->text();
  const bool showRecent = defaults().boolValue("showRecentFiles") != false;
  // A field blank apart from spaces and tabs, with no active filter, shows the recent files
  // without asking the index.
  if (showRecent && trimSpacesTabs(query).isEmpty() && !w.sidebar->state().isActive()) {
    showRecentlyOpened(query);
    emit answerApplied(token);
    WindowReport::answerShown(*this);
    return;
  }

  // The filter is copied at send time, so the sidebar later shows counts for the filter the answer
  // belongs to, even if the user changed it meanwhile.
  const FilterState sent = w.sidebar->state();
  IndexStats::shared().registerSearch();
  emit searchSent(token, query);
  road_.send(token, bytes(query), sent, SettingChoices::resultLimit(),
             [this, token, kept, userInitiated, sent, query](SearchResponse response) {
               applyAnswer(token, kept, userInitiated, sent, query, std::move(response));
             });
}

void SearchWindowController::showRecentlyOpened(const QString& query) {
  SearchWindow& w = *window_;
  std::vector<ResultRow> list;
  // Each path may lie on a share that no longer answers: a look that does
  // not come back in time leaves its file out.
  const std::vector<std::string> paths = Frecency::recentPaths();
  // The results line up with paths by position; a path whose status is missing is skipped and the
  // next one takes its place, up to kMaxRecentRows.
  const auto found = platform::PathProbe::statAll(paths, platform::PathProbe::interactiveSeconds, false);
  for (size_t i = 0; i < paths.size() && list.size() < kMaxRecentRows; ++i)
    if (found[i]) list.push_back(recentRow(paths[i], *found[i]));
  const bool any = !list.empty();
  model_->setRows(std::move(list));
  w.sidebar->update(service_.volumes(), FacetCounts{}, w.sidebar->state());
  // The note "Недавно открытые" is set only when at least one file is listed.
  road_.shown(0, any ? std::optional<std::string>("Недавно открытые") : std::nullopt);
  columns_.autofit();
  if (any) w.table->selectOnly(0, false);
  updateEmptyState(query);
  refreshStatus();
}

SearchWindowController::KeptSelection SearchWindowController::keptSelection() const {
  if (!window_) return {};
  const QList<int> selected = window_->table->selectedRowIndexes();
  // Keeps the current row as the focused one, alongside the selected indexes.
  return actions::SearchRoad::keep(rows(), {selected.begin(), selected.end()},
                                   window_->table->currentIndex().row());
}

void SearchWindowController::restoreSelection(const KeptSelection& kept, bool userInitiated,
                                              const QList<int>& previous) {
  ResultsTable& table = *window_->table;
  const auto& list = rows();
  // Every row selected before whose path is still listed stays selected,
  // and the row that had the focus keeps it: a command after an automatic
  // re-search acts on what the user chose.
  const auto again = actions::SearchRoad::reselect(kept, list);
  // Kept paths come first; failing that, a user search selects its first row, and an automatic
  // re-search keeps the old selection by position.
  if (!again.rows.empty()) {
    table.selectRows(QList<int>(again.rows.begin(), again.rows.end()), again.focused);
  } else if (userInitiated && !list.empty()) {
    table.selectOnly(0, true);
  } else {
    // The selection stays where it was, by position, as far as the new rows
    // reach.
    table.selectRows(previous);
  }
}

void SearchWindowController::applyAnswer(int64_t token, const KeptSelection& kept, bool userInitiated,
                                         const FilterState& sent, const QString& query, SearchResponse response) {
  if (!window_) return;
  emit answerArrived(token);
  SearchWindow& w = *window_;
  // Read before setRows replaces the rows, so positions from the old list are still available to
  // restoreSelection.
  const QList<int> previousSelection = w.table->selectedRowIndexes();

  columns_.showSortMode(road_.sortMode());

  model_->setRows(std::move(response.rows));
  restoreSelection(kept, userInitiated, previousSelection);

  w.sidebar->update(service_.volumes(), response.facets, sent);

  std::vector<std::string> paths;
  // Cloud status is prefetched for the first 80 rows at most.
  for (size_t i = 0; i < std::min<size_t>(80, rows().size()); ++i) paths.push_back(rows()[i].path);
  CloudStatus::prefetch(paths, [self = QPointer(this)] {
    if (!self || !self->window_) return;
    ResultsTable& table = *self->window_->table;
    // Only the visible rows are repainted: an empty table gives -1 and nothing is done. If the
    // viewport's last line shows no row (30 rows in room for 40), the range runs to the model's
    // last row, 29.
    const int first = table.rowAt(0);
    if (first < 0) return;
    int last = table.rowAt(table.viewport()->height() - 1);
    if (last < 0) last = self->model_->rowCount() - 1;
    emit self->model_->dataChanged(self->model_->index(first, 0),
                                   self->model_->index(last, ResultsModel::columnCount_ - 1));
  });

  updateEmptyState(query);
  refreshStatus();
  emit answerApplied(token);
  WindowReport::answerShown(*this);
}

void SearchWindowController::reindexFinished() {
  if (!window_) return;
  // The road decides when the re-search runs; a hidden controller without a window ignores the
  // signal.
  road_.indexChanged();
}

void SearchWindowController::autoResearch() {
  if (!window_) return;
  // A list of duplicates stays one: it is asked for again.
  if (duplicatesShown()) {
    road_.markSearched();
    requestDuplicates(false);
  } else {
    // Not user-initiated: the query is not remembered, and an empty match of the kept paths leaves
    // the selection by position instead of jumping to the first row.
    runSearch(false);
  }
}

void SearchWindowController::rememberQuery(const QString& text) { road_.rememberQuery(bytes(text)); }

// ---------------------------------------------------------------- commands

void SearchWindowController::openSettingsWindow() { emit settingsRequested(); }

// The access banner opens the same settings window as the gear button.
void SearchWindowController::openPermissionsWindow() { openSettingsWindow(); }
