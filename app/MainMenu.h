#pragma once
// The application's main menu: a menu bar on the search window (the
// desktop's global menu where it has one) with seven menus, and the menu
// commands. Most commands go to the search window; a few open the other
// windows or ask the index service for a rebuild. "Поиск" is filled afresh
// from the saved searches, recent queries and recently opened files every
// time it opens; "Вид" and "Окно" tick their compact-window item then.
//
// Keys: every item's shortcut works in every window of the application (not
// in dialogs), also before its menu was ever opened. Items
// without a target of their own (undo, redo, cut, copy, copy path, paste,
// select all) go to the focused widget or the nearest of its parents that
// has that command, and the focused widget keeps its editing keys: in a
// text field Ctrl+Backspace deletes a word and trashes nothing. The
// window's own commands win over a text field's line-movement keys of the
// X11 scheme (Ctrl+E there means "Выгрузить результаты в CSV…").
#include <QObject>
#include <QPointer>

#include <string>
#include <vector>

class AppDelegate;
class QAction;
class QKeySequence;
class QMenu;
class QMenuBar;
class SearchWindow;

class MainMenu final : public QObject {
  Q_OBJECT

 public:
  explicit MainMenu(AppDelegate& delegate);
  ~MainMenu() override;

  // Puts the menu bar on the search window.
  void attachTo(SearchWindow* window);
  QMenuBar* menuBar() const;
  // The item with this object name ("actionQuit", "actionExportCSV"...).
  QAction* action(const QString& objectName) const;

  // --- The menu commands. Those that reach the search window do nothing
  // before it exists.
  void showAbout();
  void showFeedback();
  void openSettings();
  void rebuildIndex();
  void showHelp();
  void focusSearch();
  void toggleCompactAction();
  void fitColumns();
  void undoAction();
  void renameAction();
  void trashAction();
  void exportCSV();
  void showDuplicates();
  void saveSearch();
  void clearRecent();
  void clearSavedSearches();
  // The saved search at that position (a stale position does nothing).
  void openSavedSearch(int position);
  void openRecent(const QString& query);
  // Records the opening and hands the file to the desktop, without checking
  // that it still exists.
  void openRecentFile(const std::string& path);

  // What a menu shows when it opens, decided by its title.
  void menuNeedsUpdate(QMenu* menu);

  // A command without a target, sent to the focused widget's chain: true
  // when a widget took it.
  static bool sendToFocus(const char* command);

 private:
  QAction* item(QMenu* menu, const char* name, const QString& title, const QKeySequence& key);
  void rebuildSearchMenu(QMenu* menu);
  void updateEditItems();
  void lendShortcutsTo(QWidget* window);
  bool eventFilter(QObject* watched, QEvent* event) override;

  AppDelegate& delegate_;
  QPointer<QMenuBar> bar_;
  std::vector<QMenu*> menus_;
  // Every item with a key, and the keys of the window's own commands.
  std::vector<QAction*> keyed_;
  std::vector<QKeySequence> commandKeys_;
  // Items that go to the focused widget, with the command each sends.
  std::vector<std::pair<QAction*, const char*>> focusItems_;
  QAction* exportCSV_ = nullptr;
  QAction* duplicates_ = nullptr;
  QAction* saveSearch_ = nullptr;
};
