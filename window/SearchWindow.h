#pragma once
// The search window's view tree: the filter sidebar on the left; to its
// right the main column with the search field and the gear button, the
// access banner, a separator, the compact filter bar, the results table with
// its empty state, the status and hint lines, and the indexing overlay over
// the whole column; a dimming scrim over everything while the filter drawer
// is open. Views are placed by hand, in pixels. The window holds no search
// state: SearchWindowController wires the views and fills them.
#include <QWidget>

class BusyIndicator;
class ElidedLabel;
class QAction;
class QFrame;
class QLabel;
class QMenuBar;
class QPushButton;
class QTimer;
class QToolButton;
class ResultsTable;
class ScrimView;
class SearchField;
class SidebarView;

class SearchWindow final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int defaultWidth = 1000;
  static constexpr int defaultHeight = 620;
  static constexpr int minimumWidth = 760;
  static constexpr int minimumHeight = 560;

  explicit SearchWindow(QWidget* parent = nullptr);
  ~SearchWindow() override;

  // From back to front.
  QWidget* mainView;
  ScrimView* drawerScrim;
  SidebarView* sidebar;

  // The main column's views.
  SearchField* searchField;
  QToolButton* settingsButton;
  QPushButton* banner;
  QFrame* separator;
  QWidget* filterBar;
  ElidedLabel* filterSummaryLabel;
  QPushButton* showFiltersButton;
  QPushButton* resetFiltersButton;
  ResultsTable* table;
  QLabel* emptyLabel;
  ElidedLabel* statusLabel;
  ElidedLabel* hintLabel;
  QLabel* emptyIcon;
  QWidget* indexingOverlay;
  BusyIndicator* indexingSpinner;
  QLabel* indexingTitle;
  QLabel* indexingSubtitle;
  QLabel* indexingHint;

  // What compact mode and the drawer change.
  void setSidebarWidth(int width);
  int sidebarWidth() const { return sidebarWidth_; }
  // The main column starts at the window's left edge instead of beside the
  // sidebar (while the drawer lies over it).
  void setMainLeadingToContent(bool toContent);
  void setFilterBarHeight(int height);
  // The banner keeps its whole title and shortens it to fit.
  void setBannerTitle(const QString& title);
  QString bannerTitle() const { return bannerTitle_; }
  // Places every view now.
  void layoutNow();
  // The application's menu bar along the window's top edge, above the
  // views (nothing when the desktop shows it in a global menu).
  void setMenuBar(QMenuBar* bar);
  QMenuBar* menuBar() const { return menuBar_; }

  // The frame saved under "vantrel.mainWindow", applied when it still fits
  // on a screen; false when there is none to apply.
  bool restoreFrame();

 signals:
  // A resize of the window. byUser: the window system changed the size of
  // the shown window (the user dragged an edge); a resize made by code,
  // restoring the frame or showing the window is none.
  void resized(bool byUser);
  // The close button was pressed; the window hides (it is never destroyed).
  void closing();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void layoutMainColumn();
  void layoutOverlay();
  void saveFrame();
  void applyColors();

  QMenuBar* menuBar_ = nullptr;
  int sidebarWidth_ = 212;
  bool mainLeadingToContent_ = false;
  int filterBarHeight_ = 0;
  QString bannerTitle_;
  QAction* searchIcon_ = nullptr;
  QTimer* frameSaveTimer_;
};
