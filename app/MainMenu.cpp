/*
 * Builds the menu bar and all its actions once. Each action goes to one of three places: a
 * MainMenu command that forwards to the search window controller or another window, or the focused
 * widget, where a method is invoked by name. Keyed actions are application shortcuts collected in
 * keyed_ and added to each ordinary window that takes focus, because a shortcut fires only while a
 * visible widget holds it. An event filter installed on the application settles clashes between
 * those keys and text editors at ShortcutOverride. The Search menu is cleared and refilled on
 * every opening, while its three fixed actions belong to MainMenu and are put back each time.
 */
#include "app/MainMenu.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

#include "app/AboutWindow.h"
#include "app/AppDelegate.h"
#include "app/FeedbackWindow.h"
#include "app/HelpWindow.h"
#include "platform/FileOps.h"
#include "platform/qt/FileManager.h"
#include "service/Frecency.h"
#include "service/IndexController.h"
#include "settings/SettingsWindowController.h"
#include "ui/CellText.h"
#include "window/ResultsContextMenu.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"

namespace {

// menuNeedsUpdate chooses its work by comparing a menu's title with these strings, so a menu keeps
// its behaviour only while its title matches.
const QString kSearchMenu = QStringLiteral("Поиск");
const QString kViewMenu = QStringLiteral("Вид");
const QString kWindowMenu = QStringLiteral("Окно");
const QString kNothingYet = QStringLiteral("Пока ничего нет");
// Upper bound on the recently opened files listed in the Search menu.
constexpr size_t kRecentFiles = 20;

// Converts using the string's own length instead of scanning for a terminator.
QString utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

void addNothingYet(QMenu* menu) { menu->addAction(kNothingYet)->setEnabled(false); }

// Widgets that edit text keep their editing keys.
bool editsText(const QObject* o) {
  // A read-only editor lets every command key through; any spin box counts as editing.
  if (const auto* e = qobject_cast<const QLineEdit*>(o)) return !e->isReadOnly();
  if (const auto* e = qobject_cast<const QTextEdit*>(o)) return !e->isReadOnly();
  if (const auto* e = qobject_cast<const QPlainTextEdit*>(o)) return !e->isReadOnly();
  return qobject_cast<const QAbstractSpinBox*>(o) != nullptr;
}

QKeySequence keyOf(const QKeyEvent* e) {
  // The keypad modifier is dropped so that a key typed on the keypad equals the same key in
  // commandKeys_. For example, Ctrl with keypad 0 matches Ctrl+0.
  return QKeySequence(QKeyCombination(e->modifiers() & ~Qt::KeypadModifier, Qt::Key(e->key())));
}

// The widget that takes a command without a target: the focused widget or
// the nearest parent that has it.
QObject* responderFor(const char* command) {
  // Looks for a method with no arguments under exactly this name; for example, "copy" becomes the
  // signature "copy()".
  const QByteArray signature = QByteArray(command) + "()";
  // With no focused widget the loop never runs and the result is null.
  for (QObject* o = QApplication::focusWidget(); o; o = o->parent()) {
    if (o->metaObject()->indexOfMethod(signature.constData()) >= 0) return o;
    // The top-level window is checked too, then the walk stops, so a command never reaches a
    // parent window or the application object.
    if (o->isWidgetType() && static_cast<QWidget*>(o)->isWindow()) break;
  }
  return nullptr;
}

}  // namespace

// Parented to the delegate, so Qt deletes it with the delegate; the bar starts without a parent
// until attachTo gives it one.
MainMenu::MainMenu(AppDelegate& delegate) : QObject(&delegate), delegate_(delegate) {
  bar_ = new QMenuBar;
  bar_->setObjectName(QStringLiteral("mainMenuBar"));
  // menu adds a top-level menu and records it. to connects an action to a member command. toFocus
  // also records the action with its method name, which lets updateEditItems enable it and keeps
  // its key out of commandKeys_.
  auto menu = [&](const QString& title) {
    QMenu* m = bar_->addMenu(title);
    menus_.push_back(m);
    return m;
  };
  auto to = [this](QAction* a, void (MainMenu::*command)()) {
    connect(a, &QAction::triggered, this, command);
  };
  auto toFocus = [this](QAction* a, const char* command) {
    focusItems_.emplace_back(a, command);
    // Only the method name is captured, so the widget that answers is the one in focus when the
    // action triggers.
    connect(a, &QAction::triggered, this, [command] { sendToFocus(command); });
  };

  // The application menu.
  QMenu* app = menu(QStringLiteral("Mivol"));
  QAction* about = item(app, "actionAbout", QStringLiteral("О Mivol"), {});
  to(about, &MainMenu::showAbout);
  QAction* feedback = item(app, "actionFeedback", QStringLiteral("Обратная связь и сообщение об ошибке…"), {});
  to(feedback, &MainMenu::showFeedback);
  app->addSeparator();
  QAction* settings = item(app, "actionSettings", QStringLiteral("Настройки «Mivol»…"), Qt::CTRL | Qt::Key_Comma);
  to(settings, &MainMenu::openSettings);
  to(item(app, "actionRebuildIndex", QStringLiteral("Перестроить индекс"), Qt::CTRL | Qt::Key_R),
     &MainMenu::rebuildIndex);
  to(item(app, "actionFocusSearch", QStringLiteral("Показать окно поиска"), Qt::CTRL | Qt::Key_0),
     &MainMenu::focusSearch);
  app->addSeparator();
  connect(item(app, "actionHide", QStringLiteral("Скрыть «Mivol»"), Qt::CTRL | Qt::Key_H), &QAction::triggered, this,
          [] {
            // Hides every visible top-level window except popups; nothing is closed, so each
            // window keeps its state for the next show.
            for (QWidget* w : QApplication::topLevelWidgets())
              if (w->isVisible() && w->isWindow() && !(w->windowType() == Qt::Popup)) w->hide();
          });
  QAction* quit = item(app, "actionQuit", QStringLiteral("Завершить"), Qt::CTRL | Qt::Key_Q);
  // Queued: the orderly stop runs from the event loop, not inside a key press.
  connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

  // "Файл".
  QMenu* file = menu(QStringLiteral("Файл"));
  connect(item(file, "actionCloseWindow", QStringLiteral("Закрыть окно"), Qt::CTRL | Qt::Key_W), &QAction::triggered,
          this, [] {
            // Closes whichever window is active, which need not be the search window; with no
            // active window the key does nothing.
            if (QWidget* w = QApplication::activeWindow()) w->close();
          });

  // "Поиск": three fixed commands, made once so their keys work before the
  // menu was ever opened, and lists filled on every opening.
  QMenu* search = menu(kSearchMenu);
  // Created without a menu and owned by MainMenu, so clearing the Search menu on each refill
  // leaves them alive to be added again.
  exportCSV_ = item(nullptr, "actionExportCSV", QStringLiteral("Выгрузить результаты в CSV…"), Qt::CTRL | Qt::Key_E);
  to(exportCSV_, &MainMenu::exportCSV);
  duplicates_ = item(nullptr, "actionShowDuplicates", QStringLiteral("Показать дубликаты (имя и размер)"),
                     Qt::CTRL | Qt::Key_D);
  to(duplicates_, &MainMenu::showDuplicates);
  saveSearch_ = item(nullptr, "actionSaveSearch", QStringLiteral("Сохранить поиск…"), Qt::CTRL | Qt::Key_S);
  to(saveSearch_, &MainMenu::saveSearch);
  // First fill; every later opening repeats it through menuNeedsUpdate.
  rebuildSearchMenu(search);

  // "Вид".
  QMenu* view = menu(kViewMenu);
  QAction* compact = item(view, "actionCompact", QStringLiteral("Компактное окно"), Qt::CTRL | Qt::SHIFT | Qt::Key_M);
  // This item and the one in the Window menu share one command; when either menu opens, its check
  // mark is set again from the controller's effective state.
  compact->setCheckable(true);
  to(compact, &MainMenu::toggleCompactAction);
  QAction* fit = item(view, "actionFitColumns", QStringLiteral("Подогнать колонки по ширине окна"), {});
  to(fit, &MainMenu::fitColumns);

  // "Правка".
  QMenu* edit = menu(QStringLiteral("Правка"));
  to(item(edit, "actionUndoFileAction", QStringLiteral("Отменить действие с файлом"), {}), &MainMenu::undoAction);
  to(item(edit, "actionRename", QStringLiteral("Переименовать…"), {}), &MainMenu::renameAction);
  to(item(edit, "actionTrash", QStringLiteral("Переместить в корзину"), Qt::CTRL | Qt::Key_Backspace),
     &MainMenu::trashAction);
  edit->addSeparator();
  // These items send a method name instead of a member pointer. The name must match a method with
  // no arguments on the focused widget or one of its parents in the same window.
  toFocus(item(edit, "actionUndo", QStringLiteral("Отменить"), Qt::CTRL | Qt::Key_Z), "undo");
  toFocus(item(edit, "actionRedo", QStringLiteral("Повторить"), Qt::CTRL | Qt::SHIFT | Qt::Key_Z), "redo");
  edit->addSeparator();
  toFocus(item(edit, "actionCut", QStringLiteral("Вырезать"), Qt::CTRL | Qt::Key_X), "cut");
  toFocus(item(edit, "actionCopy", QStringLiteral("Копировать"), Qt::CTRL | Qt::Key_C), "copy");
  toFocus(item(edit, "actionCopyPath", QStringLiteral("Копировать путь"), Qt::CTRL | Qt::ALT | Qt::Key_C),
          "copyPathAction");
  toFocus(item(edit, "actionPaste", QStringLiteral("Вставить"), Qt::CTRL | Qt::Key_V), "paste");
  toFocus(item(edit, "actionSelectAll", QStringLiteral("Выбрать всё"), Qt::CTRL | Qt::Key_A), "selectAll");

  // "Окно".
  QMenu* window = menu(kWindowMenu);
  connect(item(window, "actionMinimize", QStringLiteral("Свернуть"), Qt::CTRL | Qt::Key_M), &QAction::triggered, this,
          [] {
            if (QWidget* w = QApplication::activeWindow()) w->showMinimized();
          });
  QAction* compactToo = item(window, "actionCompactWindow", QStringLiteral("Компактное окно"), {});
  compactToo->setCheckable(true);
  to(compactToo, &MainMenu::toggleCompactAction);

  // "Справка".
  QMenu* help = menu(QStringLiteral("Справка"));
  QAction* helpItem = item(help, "actionHelp", QStringLiteral("Запросы и клавиши"), Qt::CTRL | Qt::Key_Question);
  to(helpItem, &MainMenu::showHelp);

  // Only these three menus change when opened; the Edit menu instead enables its items according
  // to the current focus.
  for (QMenu* m : {search, view, window})
    connect(m, &QMenu::aboutToShow, this, [this, m] { menuNeedsUpdate(m); });
  connect(edit, &QMenu::aboutToShow, this, &MainMenu::updateEditItems);

  // The keys that belong to the editing widget stay with it; all others
  // are the application's commands.
  for (QAction* a : keyed_) {
    // Ctrl+Backspace is matched by key, not by action, so it stays with editors even though the
    // trash item owns it.
    bool editing = a->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_Backspace);
    for (const auto& [focusItem, command] : focusItems_) editing = editing || focusItem == a;
    // Each key left here may take over from a text field in eventFilter.
    if (!editing) commandKeys_.push_back(a->shortcut());
  }
  // Installed on the application, so the filter sees ShortcutOverride for every widget in every
  // window.
  qApp->installEventFilter(this);
  // addAction ignores an action the window already holds, so refocusing a window adds nothing
  // twice; the Edit items then follow the new focus.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now) lendShortcutsTo(now->window());
    updateEditItems();
  });
}

MainMenu::~MainMenu() {
  // Unattached, the bar is ours; attached, the window's (and gone with it).
  if (bar_ && !bar_->parent()) delete bar_.data();
}

QAction* MainMenu::item(QMenu* menu, const char* name, const QString& title, const QKeySequence& key) {
  // Every action is a child of MainMenu, which lets action() find it by object name and keeps it
  // alive through menu clears.
  auto* a = new QAction(title, this);
  a->setObjectName(QString::fromLatin1(name));
  if (!key.isEmpty()) {
    a->setShortcut(key);
    // The key fires while any window of the application is active, provided some visible widget
    // holds the action.
    a->setShortcutContext(Qt::ApplicationShortcut);
    keyed_.push_back(a);
  }
  if (menu) menu->addAction(a);
  return a;
}

QMenuBar* MainMenu::menuBar() const { return bar_.data(); }

QAction* MainMenu::action(const QString& objectName) const { return findChild<QAction*>(objectName); }

void MainMenu::attachTo(SearchWindow* window) {
  // A null window, or a bar already destroyed along with an earlier window, makes this do nothing.
  if (!window || !bar_) return;
  bar_->setParent(window);
  window->setMenuBar(bar_);
  bar_->show();
  window->layoutNow();
  // Shortcuts are lent at once instead of waiting for the next focus change.
  lendShortcutsTo(window);
}

void MainMenu::lendShortcutsTo(QWidget* window) {
  // Application-wide keys need a visible widget that holds them. Dialogs and
  // other modal dialogs get none (their window's commands wait until they
  // close); a window of its own, such as the feedback form, gets them all.
  if (!window || window->windowModality() != Qt::NonModal || window->windowType() == Qt::Popup) return;
  for (QAction* a : keyed_) window->addAction(a);
}

bool MainMenu::eventFilter(QObject* watched, QEvent* event) {
  // Every other event, and every event to a widget that does not edit text, passes on unchanged.
  if (event->type() != QEvent::ShortcutOverride || !editsText(watched)) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // Accepted and consumed, the override keeps the key away from the shortcut system, so the editor
  // receives it as an ordinary key press and its word deletion wins over the trash shortcut.
  if (key->matches(QKeySequence::DeleteStartOfWord) || key->matches(QKeySequence::DeleteEndOfWord)) {
    key->accept();
    return true;
  }
  // A command key that the text field would take for itself (Ctrl+E moves
  // to the end of the line in the X11 scheme): the command wins.
  const QKeySequence pressed = keyOf(key);
  for (const QKeySequence& k : commandKeys_)
    if (k == pressed) return true;
  return false;
}

bool MainMenu::sendToFocus(const char* command) {
  QObject* responder = responderFor(command);
  // False when no widget in the focus chain has the method or the call fails.
  return responder && QMetaObject::invokeMethod(responder, command);
}

void MainMenu::updateEditItems() {
  // An item is enabled exactly while some widget in the focus chain has its method.
  for (const auto& [a, command] : focusItems_) a->setEnabled(responderFor(command) != nullptr);
}

// ---------------------------------------------------------------- opening a menu

void MainMenu::menuNeedsUpdate(QMenu* menu) {
  if (!menu) return;
  const QString title = menu->title();
  if (title == kViewMenu || title == kWindowMenu) {
    SearchWindowController* c = delegate_.windowController();
    // Before a controller exists, the window reads as not compact.
    const bool compact = c && c->effectiveCompact();
    // Both compact items are looked up by object name within the opening menu, so each menu ticks
    // only its own item.
    for (QAction* a : menu->actions())
      if (a->objectName() == QLatin1String("actionCompact") || a->objectName() == QLatin1String("actionCompactWindow"))
        a->setChecked(compact);
  } else if (title == kSearchMenu) {
    rebuildSearchMenu(menu);
  }
}

void MainMenu::rebuildSearchMenu(QMenu* menu) {
  // Submenus made by addMenu are children of this menu and would otherwise build up with each
  // refill; deleteLater frees them once control returns to the event loop.
  for (QMenu* old : menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) old->deleteLater();
  menu->clear();
  menu->addAction(exportCSV_);
  menu->addSeparator();
  menu->addAction(duplicates_);
  menu->addSeparator();
  menu->addAction(saveSearch_);
  SearchWindowController* c = delegate_.windowController();
  using ResultsContextMenu::literalTitle;

  QMenu* saved = menu->addMenu(QStringLiteral("Сохранённые поиски"));
  saved->setObjectName(QStringLiteral("savedSearchesMenu"));
  // Without a controller both lists are empty, and each submenu shows only the disabled
  // placeholder.
  const auto searches = c ? c->savedSearches() : std::vector<SearchWindowController::SavedSearch>{};
  for (size_t i = 0; i < searches.size(); ++i) {
    QAction* a = saved->addAction(literalTitle(utf8(searches[i].name)));
    a->setData(static_cast<int>(i));
    // The position is captured instead of the search itself. openSavedSearch reads the list again
    // and checks bounds, so an item left from an earlier fill cannot index past the end.
    connect(a, &QAction::triggered, this, [this, i] { openSavedSearch(static_cast<int>(i)); });
  }
  if (searches.empty()) addNothingYet(saved);

  QMenu* recent = menu->addMenu(QStringLiteral("Недавние запросы"));
  recent->setObjectName(QStringLiteral("recentQueriesMenu"));
  const auto queries = c ? c->recentQueries() : std::vector<std::string>{};
  for (const auto& q : queries) {
    const QString text = utf8(q);
    QAction* a = recent->addAction(literalTitle(text));
    a->setData(text);
    connect(a, &QAction::triggered, this, [this, text] { openRecent(text); });
  }
  // Both clearing items, including the one for saved searches, are offered only when there are
  // recent queries.
  if (queries.empty()) {
    addNothingYet(recent);
  } else {
    recent->addSeparator();
    connect(recent->addAction(QStringLiteral("Очистить недавние запросы")), &QAction::triggered, this,
            &MainMenu::clearRecent);
    connect(recent->addAction(QStringLiteral("Очистить сохранённые поиски")), &QAction::triggered, this,
            &MainMenu::clearSavedSearches);
  }

  // The submenu's own title is "Открытые файлы"; a menu item shows the one
  // of the item that leads to it.
  QMenu* files = menu->addMenu(QStringLiteral("Недавно открытые файлы"));
  files->setObjectName(QStringLiteral("recentFilesMenu"));
  files->setWindowTitle(QStringLiteral("Открытые файлы"));
  files->setToolTipsVisible(true);
  const auto paths = Frecency::recentPaths();
  // Frecency's order is kept and only the first kRecentFiles paths are shown; for example, 35
  // paths give 20 items.
  for (size_t i = 0; i < paths.size() && i < kRecentFiles; ++i) {
    // Copied, so each lambda holds its own path after the paths vector is gone.
    const std::string path = paths[i];
    QAction* a = files->addAction(literalTitle(CellText::display(platform::lastComponent(path))));
    a->setToolTip(CellText::display(path));
    // The path is stored as raw bytes instead of text, which keeps it unchanged whatever its
    // encoding.
    a->setData(QByteArray::fromStdString(path));
    connect(a, &QAction::triggered, this, [this, path] { openRecentFile(path); });
  }
  if (paths.empty()) addNothingYet(files);
}

// ---------------------------------------------------------------- commands

void MainMenu::showAbout() { AboutWindow::show(); }
void MainMenu::showFeedback() { FeedbackWindow::show(); }
void MainMenu::openSettings() { delegate_.settingsController().show(false); }
void MainMenu::showHelp() { HelpWindow::show(); }

void MainMenu::rebuildIndex() { delegate_.service().rebuild(); }

void MainMenu::focusSearch() {
  if (auto* c = delegate_.windowController()) c->show();
}

void MainMenu::toggleCompactAction() {
  if (auto* c = delegate_.windowController()) c->toggleCompact();
}

void MainMenu::fitColumns() {
  if (auto* c = delegate_.windowController()) c->resetColumnWidths();
}

void MainMenu::undoAction() {
  if (auto* c = delegate_.windowController()) c->undoLastAction();
}

void MainMenu::renameAction() {
  if (auto* c = delegate_.windowController()) c->renameSelected();
}

void MainMenu::trashAction() {
  if (auto* c = delegate_.windowController()) c->trashSelected();
}

void MainMenu::exportCSV() {
  if (auto* c = delegate_.windowController()) c->exportResultsCSV();
}

void MainMenu::showDuplicates() {
  if (auto* c = delegate_.windowController()) c->showDuplicates();
}

void MainMenu::saveSearch() {
  if (auto* c = delegate_.windowController()) {
    // The window is brought up before saving, so the command also works while it is hidden or
    // another window has focus.
    c->show();
    c->saveCurrentSearch();
  }
}

void MainMenu::clearRecent() {
  if (auto* c = delegate_.windowController()) c->clearRecent();
}

void MainMenu::clearSavedSearches() {
  if (auto* c = delegate_.windowController()) c->clearSavedSearches();
}

void MainMenu::openSavedSearch(int position) {
  auto* c = delegate_.windowController();
  // Negative positions are rejected before the unsigned cast, which would turn -1 into a huge
  // index.
  if (!c || position < 0) return;
  const auto searches = c->savedSearches();
  if (static_cast<size_t>(position) < searches.size()) c->applySavedSearch(searches[static_cast<size_t>(position)]);
}

void MainMenu::openRecent(const QString& query) {
  if (auto* c = delegate_.windowController()) c->applyRecent(query);
}

void MainMenu::openRecentFile(const std::string& path) {
  // Recorded before opening, so the file moves up the recent list even when the desktop fails to
  // open it.
  Frecency::registerOpen(path);
  platform::openPath(path);
}
