#pragma once
// The controller of the one search window: made once when the application
// has launched, never destroyed; its window is only hidden. It wires the
// views (field, table, sidebar, buttons, notifications) and runs the search
// road: typing debounce, one search run, the answer, the re-search after
// index changes and the recent-query list. Everything runs on the main
// thread; the only work elsewhere is the index service's own search.
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "actions/FileActions.h"
#include "actions/QueryLists.h"
#include "actions/SearchRoad.h"
#include "service/Records.h"
#include "service/SearchResponse.h"
#include "window/SearchWindowCommands.h"
#include "window/SearchWindowExport.h"
#include "window/SearchWindowFileOps.h"
#include "window/SearchWindowColumns.h"
#include "window/SearchWindowCompact.h"
#include "window/SearchWindowStatus.h"

class IndexController;
class QDialog;
class QMenu;
class ResultsModel;
class SearchWindow;

namespace platform {
class OpenWith;
struct DesktopApp;
}  // namespace platform

class SearchWindowController final : public QObject {
  Q_OBJECT

 public:
  // The window asks this index service for its answers, counts and
  // volumes; it must outlive the controller. Its timers run on the GUI
  // thread's clock unless another is given (tests).
  explicit SearchWindowController(IndexController& service, QObject* parent = nullptr);
  SearchWindowController(IndexController& service, platform::Clock& clock, QObject* parent = nullptr);
  ~SearchWindowController() override;

  IndexController& service() const { return service_; }

  SearchWindow* window() const { return window_.data(); }
  ResultsModel* model() const { return model_; }

  // --- The shell's entry points.
  // Brings the window forward and searches afresh.
  void show();
  // Hides the window when it is visible and active, else show().
  void toggle();
  // toggle() for a global key pressed at that X server time: a window shown
  // takes the focus as the answer to that press.
  void toggleForKeyPress(uint32_t serverTime);
  // The index service's status text.
  void setStatus(const std::string& text);
  // The index service's index-changed signal. A new index swapped in
  // (a rescan, a volume dropped) is searched again at once; smaller changes
  // re-search reindexDelay after the first change of a burst, which the
  // later changes of the burst do not postpone.
  void reindexFinished();
  // A query from outside (a "vantrel:" URL): a non-empty text replaces the
  // field's, and the search runs either way; the sidebar keeps the user's
  // own choices, but not a folder an earlier searchInFolder handed over.
  void applyExternalQuery(const QString& text);
  // Shows the window filtered to one folder (its only sidebar choice) and
  // searches there.
  void searchInFolder(const std::string& path);

  // --- The search road (actions/SearchRoad.h: debounce, tokens, the
  // re-search after index changes, recent queries).
  // Runs one search with the field's text and the sidebar's filter.
  void runSearch(bool userInitiated);
  // The rows on display and the selected ones, ascending.
  const std::vector<ResultRow>& rows() const;
  std::vector<ResultRow> selectedRows() const;
  actions::SearchRoad& road() { return road_; }
  int64_t searchToken() const { return road_.token(); }
  double lastSearchMS() const { return road_.lastSearchMS(); }
  const std::vector<std::string>& issues() const { return road_.issues(); }
  const std::optional<std::string>& searchNote() const { return road_.note(); }
  SortMode sortMode() const { return road_.sortMode(); }
  // Records a query in the recent-query list 1.5 s later (2 characters at
  // least).
  void rememberQuery(const QString& text);

  // --- Status line, hints, empty state (window/SearchWindowStatus.h).
  StatusPresenter& status() { return status_; }
  void refreshStatus();
  // A short-lived hint in the hint line, for actionHintDelay seconds.
  void showActionHint(const QString& text);
  void updateHintText();
  void updateEmptyState(const QString& query);
  const QString& statusText() const { return status_.statusText(); }
  const QString& actionHint() const { return status_.actionHint(); }
  const QString& hintBaseText() const { return status_.hintBaseText(); }
  static QString longHint();
  static QString shortHint();

  // --- Compact mode, the filter drawer and bar (window/SearchWindowCompact.h).
  // Below 900 pixels, or when the user forced it, the sidebar leaves and a
  // filter bar under the field sums up the choice; the sidebar then opens
  // as a drawer over a dimming scrim.
  void applyCompactMode();
  bool effectiveCompact() const { return compact_.compact(); }
  // Forces the layout opposite to the one shown, remembered across starts
  // until the user resizes the window.
  void toggleCompact();
  std::optional<bool> forcedCompact() const { return compact_.forced(); }
  void openFiltersDrawer();
  void closeFiltersDrawer();
  void toggleFiltersDrawer();
  bool drawerOpen() const { return compact_.drawerOpen(); }
  void updateFilterBar();
  void resetFiltersFromBar();
  // The docked sidebar's width: VNT_SIDEBAR when it lies in 160...320,
  // else 212.
  static int sidebarNormalWidth();
  // One line about the layout on standard error, when VNT_LAYOUT_LOG is
  // set.
  void layoutDebugLog() const;

  // --- Columns and sorting (window/SearchWindowColumns.h).
  void applyColumnVisibility() { columns_.applyVisibility(); }
  void updateAdaptiveColumns() { columns_.updateAdaptive(); }
  void autofitColumns() { columns_.autofit(); }
  void applyAppearance() { columns_.applyAppearance(); }
  // Forgets the widths the user dragged and fits again.
  void resetColumnWidths() { columns_.resetWidths(); }
  const std::set<std::string>& manualColumns() const { return columns_.manualColumns(); }
  const std::map<std::string, double>& manualWidths() const { return columns_.manualWidths(); }
  int appearanceFontSize() const { return columns_.fontSize(); }

  // --- Visibility.
  // The application went to the background: with "hideOnBlur" on, the
  // window hides unless a dialog is open over it or the preview is shown.
  void appDeactivated();

  // --- Focus.
  void focusField();
  void togglePreview();
  // The gear button and the access banner: settingsRequested().
  void openSettingsWindow();
  void openPermissionsWindow();

  // --- Commands on the selection (SearchWindowCommands.cpp). Each acts on
  // commandRows(). Programs and the file manager get the paths as raw
  // bytes (an argument each, or percent-encoded URIs); launches run off the
  // main thread and a failure shows "Не удалось открыть".
  void openSelected();
  void openWithApp(const std::shared_ptr<const platform::DesktopApp>& app);
  void openInVSCode();
  void openInTerminal();
  void revealSelected();
  void openEnclosingFolder();
  void copyFile();
  void copyPath();
  void copyName();
  void copyFolderPath();
  void filterSameFolder();
  void filterSameKind();
  void findSameName();
  void applyTagColor(int color);
  void clearTags();
  void showProperties();
  // The rows a command acts on: while an item of the context menu runs, the
  // rows that menu was built for (the list may have changed under it);
  // otherwise the selected rows, read afresh.
  std::vector<ResultRow> commandRows() const;
  // Runs a command on the given rows instead of the selection.
  void actOn(const std::vector<ResultRow>& rows, const std::function<void()>& command);
  // The applications that can open a file (one catalogue per window).
  platform::OpenWith& openWith();
  // Whether the desktop has an application for a row's type, asked once per
  // type by openSelected (unset: whether the catalogue lists one). Tests and
  // benchmarks that catch the openings themselves answer yes.
  std::function<bool(const ResultRow&)> hasApplication;

  // --- The context menu of the results (ResultsContextMenu.cpp): one menu,
  // rebuilt for the selection each time it is about to open.
  QMenu* contextMenu();
  void menuNeedsUpdate(QMenu* menu);

  // --- Saved searches and recent queries (SearchWindowLists.cpp), read
  // afresh from the settings store on every access.
  using SavedSearch = ::SavedSearch;
  std::vector<SavedSearch> savedSearches() const;
  std::vector<std::string> recentQueries() const;
  void saveCurrentSearch();
  void applySavedSearch(const SavedSearch& search);
  void applyRecent(const QString& query);
  void clearRecent();
  void clearSavedSearches();

  // --- Duplicates and CSV export (SearchWindowExport.cpp).
  // The groups of files with equal name and size in place of the results,
  // until the user searches; a re-search after an index change asks for
  // them again.
  void showDuplicates();
  bool duplicatesShown() const;
  // The rows as a CSV file the user chooses.
  void exportResultsCSV();

  // --- File operations on the selection, and undo (SearchWindowFileOps.cpp).
  // Each acts on the rows selected when it started (for move, copy and
  // trash: when its question opened). Batches run on a worker, with a
  // progress dialog from four items on; every operation ends in
  // finishAction: a hint, the problems, the changed paths refreshed and,
  // once the index has them, a new search.
  void moveSelected();
  void copyToSelected();
  void duplicateSelected();
  void compressSelected();
  void trashSelected();
  // One row: the rename dialog; several: the batch-rename dialog.
  void renameSelected();
  void undoLastAction();
  bool canUndo() const;
  QString lastActionTitle() const;
  // The title of the operation the next undo reverses ("Отменить «…»").
  QString undoTitle() const;
  actions::FileActions& fileActions();
  using FileOperation =
      std::function<actions::FileActions::Result(actions::FileActions&, actions::FileActions::Run&)>;
  void runInBackground(const QString& title, int64_t total, FileOperation operation);
  void finishAction(const actions::FileActions::Result& result);
  // A dialog with the title and the first 8 lines, and "ОК".
  void presentProblems(const QString& title, const std::vector<std::string>& lines);
  // Quitting: every running operation stops at its current item (a
  // half-copied one is rolled back); returns when all have ended.
  void stopFileOperations();
  // The newest dialog open over the window (tests answer it), or none.
  QDialog* currentDialog() const;

  // --- The preview panel (its data source: the selected rows).
  void togglePreviewAction();
  int numberOfPreviewItems() const;
  std::optional<ResultRow> previewItem(int index) const;

  // The re-search after index changes, for tests: when it is due on the
  // controller's clock (nothing while none is pending), and running it now.
  std::optional<platform::Clock::TimePoint> reindexDue() const { return road_.researchDue(); }
  void fireReindexForTesting() { road_.researchNow(); }

 signals:
  // Every search run, as it starts (after the token was raised).
  void searchStarted(qint64 token);
  // A request went to the index service with this text.
  void searchSent(qint64 token, const QString& text);
  // A current answer arrived and is about to be applied (stale ones never
  // get here).
  void answerArrived(qint64 token);
  // The rows of a run are on display (an answer, or the recently-opened
  // list); stale answers never get here.
  void answerApplied(qint64 token);
  // A finished scan was reported while the window was in the background:
  // the window asked for attention and the bell rang.
  void attentionRequested();
  // A file operation or an undo has ended, its outcome is on screen and,
  // once the index had taken in what it changed, the search for the new
  // rows started.
  void fileActionFinished();
  // A list of duplicates is on display.
  void duplicatesApplied();
  // A list of duplicates asked for again came back cut short by the time
  // limit, and the one on display stays.
  void duplicatesKept();
  // A CSV export has ended (written, or its failure shown).
  void exportFinished();
  // The user asked for the settings window (the gear button, the access
  // banner); the application shell opens it.
  void settingsRequested();

 private:
  void build();
  void wire();
  void readEnvironment();
  // The paths of the selected rows and of the row with the focus, when a
  // search starts; its answer selects them again where they still are.
  using KeptSelection = actions::SearchRoad::KeptSelection;
  KeptSelection keptSelection() const;
  void restoreSelection(const KeptSelection& kept, bool userInitiated, const QList<int>& previous);
  void applyAnswer(int64_t token, const KeptSelection& kept, bool userInitiated, const FilterState& sent,
                   const QString& query, SearchResponse response);
  void autoResearch();
  // After a file operation: the changed paths are refreshed in the index,
  // and once they are in, the search runs again.
  void searchAfterAction(const std::vector<std::string>& changed);
  void showRecentlyOpened(const QString& query);
  bool handleFieldCommand(int command);
  void typeThrough(const QString& text);
  void openNumber(int n);
  void hideWindow();
  void textChanged();
  void permissionsChanged(const QVariant& object);
  void windowResized(bool byUser);
  bool dialogAttached() const;
  void reportState();
  bool eventFilter(QObject* watched, QEvent* event) override;

  void requestDuplicates(bool first);

  IndexController& service_;
  QPointer<SearchWindow> window_;
  ResultsModel* model_ = nullptr;

  // The folder the last searchInFolder set, until a query from outside.
  std::optional<std::string> handedOverFolder_;

  // --- The actions on the results: file operations, commands, export.
  // Made on first use; the file operations' end stops the batches still
  // running.
  SearchWindowFileOps& fileOps();
  SearchWindowCommands& commands();
  SearchWindowExport& resultsExport();
  std::unique_ptr<SearchWindowFileOps> fileOps_;
  std::unique_ptr<SearchWindowCommands> commands_;
  std::unique_ptr<SearchWindowExport> export_;

  // --- The search road, the status line, the columns and the compact
  // layout.
  platform::Clock& clock_;
  actions::IndexSearchService roadService_{service_};
  actions::SearchRoad road_{roadService_, clock_};
  StatusPresenter status_{*this, clock_};
  ColumnLayout columns_{*this};
  CompactLayout compact_{*this};
};
