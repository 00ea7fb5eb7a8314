// The main menu: its seven menus and their keys, "Поиск" filled from the
// lists each time it opens, keys that work in every window while a text
// field keeps its editing keys, items without a target going to the
// focused widget, and the commands reaching the window and the index.
#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

#include "app/AboutWindow.h"
#include "app/AppDelegate.h"
#include "app/FeedbackWindow.h"
#include "app/HelpWindow.h"
#include "app/MainMenu.h"
#include "gui/GuiTest.h"
#include "platform/Defaults.h"
#include "platform/FileUri.h"
#include "service/Frecency.h"
#include "service/IndexController.h"
#include "settings/SettingsWindow.h"
#include "settings/SettingsWindowController.h"
#include "ui/MessageDialog.h"
#include "window/ResultsModel.h"
#include "window/ResultsTable.h"
#include "window/SearchField.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"

namespace {

// "Title|key" per item, "-" per separator.
QStringList items(const QMenu* menu) {
  // Separators become "-" so that the expected lists also check where the separators sit.
  QStringList out;
  for (const QAction* a : menu->actions()) {
    if (a->isSeparator()) {
      out << QStringLiteral("-");
      continue;
    }
    QString s = a->text();
    // PortableText writes the key the same way on every platform, so the expected strings read
    // "Ctrl+…"; an item without a key gets no bar at all.
    if (!a->shortcut().isEmpty()) s += u'|' + a->shortcut().toString(QKeySequence::PortableText);
    out << s;
  }
  return out;
}

// Matches the action text exactly, so a title with a mnemonic '&' would have to be given with it;
// gives nullptr when no submenu has that title.
QMenu* submenu(const QMenu* menu, const QString& title) {
  for (const QAction* a : menu->actions())
    if (a->menu() && a->text() == title) return a->menu();
  return nullptr;
}

// A started application over a small tree, its window showing a query.
struct App {
  // Declared before delegate on purpose: members are built in declaration order, and delegate's
  // initializer already calls tree.service().
  TestService tree;
  AppDelegate delegate;
  MainMenu* menu = nullptr;
  SearchWindowController* c = nullptr;

  // The index is installed before the launch, so the window's first search runs over the finished
  // tree.
  explicit App(const std::vector<std::string>& files) : tree(files), delegate(tree.service()) {
    tree.install();
    delegate.didFinishLaunching();
    // The menu is looked up among the delegate's children after the launch, since it only exists
    // once the launch has run.
    menu = delegate.findChild<MainMenu*>();
    c = delegate.windowController();
    // The first start builds the index; its swap searches again, which
    // must not fall among the searches the tests wait for.
    QTRY_VERIFY_WITH_TIMEOUT(!tree.service().isScanning(), 30000);
  }
  // Gives nullptr when no top-level menu has that title.
  QMenu* top(const QString& title) const {
    for (QAction* a : menu->menuBar()->actions())
      if (a->text() == title) return a->menu();
    return nullptr;
  }
  // Opens a menu as the user would, so it is filled for this opening.
  QMenu* open(const QString& title) const {
    QMenu* m = top(title);
    // Emitting aboutToShow runs the slots that fill and tick the menu without showing a popup,
    // which an offscreen test could not click anyway.
    emit m->aboutToShow();
    return m;
  }
  void search(const QString& text) {
    // The spy is made before the search starts, so an answer applied during runSearch itself is
    // counted; the wait covers an answer that arrives later.
    QSignalSpy applied(c, &SearchWindowController::answerApplied);
    c->window()->searchField->setText(text);
    c->runSearch(true);
    QVERIFY(applied.count() > 0 || applied.wait(10000));
  }
};

}  // namespace

class MainMenuTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs once for the whole program; init() below runs before every test.
  void initTestCase() { GuiTest::initEnvironment(); }
  // Each test starts on empty settings and an empty open history, so saved searches, recent
  // queries and recent files never carry over between tests.
  void init() {
    GuiTest::resetSettings();
    Frecency::clear();
  }

  void sevenMenusWithTheirItemsAndKeys() {
    App app({"a.txt"});
    QMenuBar* bar = app.menu->menuBar();
    // The menu bar belongs to the search window, not to a window of its own.
    QCOMPARE(bar->parentWidget(), app.c->window());
    QStringList titles;
    for (const QAction* a : bar->actions()) titles << a->text();
    QCOMPARE(titles, QStringList({"Mivol", "Файл", "Поиск", "Вид", "Правка", "Окно", "Справка"}));
    QCOMPARE(items(app.top("Mivol")),
             QStringList({"О Mivol", "Обратная связь и сообщение об ошибке…", "-", "Настройки «Mivol»…|Ctrl+,",
                          "Перестроить индекс|Ctrl+R", "Показать окно поиска|Ctrl+0", "-", "Скрыть «Mivol»|Ctrl+H",
                          "Завершить|Ctrl+Q"}));
    QCOMPARE(items(app.top("Файл")), QStringList({"Закрыть окно|Ctrl+W"}));
    QCOMPARE(items(app.top("Вид")),
             QStringList({"Компактное окно|Ctrl+Shift+M", "Подогнать колонки по ширине окна"}));
    QCOMPARE(items(app.top("Правка")),
             QStringList({"Отменить действие с файлом", "Переименовать…", "Переместить в корзину|Ctrl+Backspace", "-",
                          "Отменить|Ctrl+Z", "Повторить|Ctrl+Shift+Z", "-", "Вырезать|Ctrl+X", "Копировать|Ctrl+C",
                          "Копировать путь|Ctrl+Alt+C", "Вставить|Ctrl+V", "Выбрать всё|Ctrl+A"}));
    QCOMPARE(items(app.top("Окно")), QStringList({"Свернуть|Ctrl+M", "Компактное окно"}));
    QCOMPARE(items(app.top("Справка")), QStringList({"Запросы и клавиши|Ctrl+?"}));
    // "Поиск" is built only when it opens, so it is opened here; the first five items are fixed,
    // and the submenus after them are checked in the next test.
    QCOMPARE(items(app.open("Поиск")).mid(0, 5),
             QStringList({"Выгрузить результаты в CSV…|Ctrl+E", "-", "Показать дубликаты (имя и размер)|Ctrl+D", "-",
                          "Сохранить поиск…|Ctrl+S"}));
  }

  // "Поиск" is filled from the stored lists at every opening.
  void searchMenuFollowsTheLists() {
    App app({"report.pdf", "notes.txt"});
    OpenedUrls opened;
    auto& store = platform::Defaults::shared();
    app.c->window()->searchField->setText("report");
    app.c->saveCurrentSearch();
    app.c->window()->searchField->setText("notes");
    app.c->saveCurrentSearch();
    // Two entries of one name; each opens its own.
    auto saved = app.c->savedSearches();
    // With both entries given one name, the menu can only tell them apart by position: the second
    // item must still apply "notes".
    saved[1].name = saved[0].name;
    QueryLists().setSavedSearches(saved);
    std::vector<std::string> paths;
    // Thirty-five files that do not exist, each with '&' in its name, to check both the cap on the
    // list and the escaping of the label.
    for (int i = 0; i < 35; ++i) paths.push_back(app.tree.path("gone" + std::to_string(i) + " & co.txt"));
    Frecency::registerOpens(paths);

    QMenu* search = app.open("Поиск");
    QCOMPARE(items(search).mid(5), QStringList({"Сохранённые поиски", "Недавние запросы", "Недавно открытые файлы"}));
    QMenu* savedMenu = submenu(search, "Сохранённые поиски");
    QCOMPARE(items(savedMenu), QStringList({"report", "report"}));
    QMenu* recent = submenu(search, "Недавние запросы");
    QCOMPARE(items(recent), QStringList({"Пока ничего нет"}));
    QVERIFY(!recent->actions()[0]->isEnabled());
    QMenu* files = submenu(search, "Недавно открытые файлы");
    // Only 20 of the 35 are listed, newest first: paths[34] was registered last and comes first.
    QCOMPARE(files->actions().size(), 20);
    // The '&' is doubled so Qt does not take it as a mnemonic; the tooltip carries the full path
    // unescaped.
    QCOMPARE(files->actions()[0]->text(), QStringLiteral("gone34 && co.txt"));
    QCOMPARE(files->actions()[0]->toolTip(), QString::fromStdString(paths[34]));

    QSignalSpy applied(app.c, &SearchWindowController::answerApplied);
    // Item 1 is the second "report" entry, whose query is "notes".
    savedMenu->actions()[1]->trigger();
    QCOMPARE(app.c->window()->searchField->text(), QStringLiteral("notes"));
    QVERIFY(applied.count() > 0 || applied.wait(10000));

    // A file that is gone still goes to the front and to the desktop.
    files->actions()[5]->trigger();
    // OpenedUrls catches the file URL instead of the desktop opening it.
    QCOMPARE(opened.urls.size(), 1);
    // Item 5 counts back from the newest: 34 - 5 = 29.
    QCOMPARE(opened.urls[0].toEncoded().toStdString(), platform::fileUri(paths[29]));
    // Opening a file moves it to the front of the recent files, even though the file does not
    // exist.
    QCOMPARE(Frecency::recentPaths().front(), paths[29]);

    // Written straight into the store; the menu reads it back the next time it opens.
    store.set("recentQueries", nlohmann::json::array({"notes", "a&b"}));
    search = app.open("Поиск");
    recent = submenu(search, "Недавние запросы");
    // The two clear items sit in this submenu, after a separator.
    QCOMPARE(items(recent), QStringList({"notes", "a&&b", "-", "Очистить недавние запросы",
                                         "Очистить сохранённые поиски"}));
    // The label shows "a&&b", but the query applied to the field is the stored "a&b".
    recent->actions()[1]->trigger();
    QCOMPARE(app.c->window()->searchField->text(), QStringLiteral("a&b"));
    // Item 4 clears the saved searches and item 3 the recent queries; the saved searches are
    // cleared first, while the recent list still has its items.
    recent->actions()[4]->trigger();
    QVERIFY(app.c->savedSearches().empty());
    recent->actions()[3]->trigger();
    QVERIFY(app.c->recentQueries().empty());
    // An empty list shows one disabled placeholder item.
    QCOMPARE(items(submenu(app.open("Поиск"), "Сохранённые поиски")), QStringList({"Пока ничего нет"}));
  }

  // The keys work before any menu was opened and in any window; a text
  // field keeps Ctrl+Backspace, the list does not.
  void keysWorkEverywhereAndTheFieldKeepsItsEditingKeys() {
    App app({"one two.txt", "other.txt"});
    SearchWindow& w = *app.c->window();
    app.search("one two");
    // Only "one two.txt" matches, so row 0 in the table below is that file.
    QCOMPARE(app.c->rows().size(), size_t(1));
    w.activateWindow();
    w.searchField->setFocus();
    // The cursor has to be at the end so that Ctrl+Backspace removes the word before it.
    w.searchField->end(false);
    QSignalSpy typed(app.c, &SearchWindowController::searchStarted);
    // In the field, Ctrl+Backspace deletes the word "two" and leaves "one "; it does not reach
    // "Переместить в корзину", so no dialog opens.
    QTest::keyClick(w.searchField, Qt::Key_Backspace, Qt::ControlModifier);
    QCOMPARE(w.searchField->text(), QStringLiteral("one "));
    QVERIFY(!app.c->currentDialog());
    // The edit starts a search of its own; the test waits for it so that it does not overlap the
    // checks that follow.
    QVERIFY(typed.wait(10000));  // the edit's own search

    w.searchField->setText("one two");
    // Ctrl+E is not an editing key of the field, so it reaches the export item even while the
    // field has the focus.
    QTest::keyClick(w.searchField, Qt::Key_E, Qt::ControlModifier);
    QTRY_VERIFY(app.c->currentDialog());
    app.c->currentDialog()->reject();
    QTRY_VERIFY(!app.c->currentDialog());

    w.table->setFocus();
    app.c->window()->table->selectOnly(0, false);
    // In the table, the same key does reach the trash item, which first asks for confirmation.
    QTest::keyClick(w.table, Qt::Key_Backspace, Qt::ControlModifier);
    QTRY_VERIFY(qobject_cast<MessageDialog*>(app.c->currentDialog()));
    QCOMPARE(qobject_cast<MessageDialog*>(app.c->currentDialog())->message(),
             QStringLiteral("Переместить «one two.txt» в корзину?"));
    // Answering closes the dialog; the test only needs it gone before the next key.
    qobject_cast<MessageDialog*>(app.c->currentDialog())->answer(1);
    QTRY_VERIFY(!app.c->currentDialog());

    QSignalSpy duplicates(app.c, &SearchWindowController::duplicatesApplied);
    // Ctrl+D from the table reaches the duplicates item.
    QTest::keyClick(w.table, Qt::Key_D, Qt::ControlModifier);
    QVERIFY(duplicates.count() > 0 || duplicates.wait(10000));

    // Another window of the application (the feedback form), the search
    // window hidden.
    w.hide();
    // Triggered with the search window hidden, so the form is the only visible window.
    app.menu->action("actionFeedback")->trigger();
    FeedbackWindow* form = FeedbackWindow::controller();
    QVERIFY(form && form->isVisible());
    form->activateWindow();
    form->text->setFocus();
    QTRY_VERIFY(QApplication::focusWidget() == form->text);
    // Ctrl+0 typed into the form's text field reaches "Показать окно поиска" and brings back the
    // hidden search window.
    QTest::keyClick(form->text, Qt::Key_0, Qt::ControlModifier);
    QTRY_VERIFY(w.isVisible());
    form->hide();
  }

  // The items that open the application's other windows.
  void itemsOpenTheOtherWindows() {
    App app({"a.txt"});
    app.menu->action("actionAbout")->trigger();
    QVERIFY(AboutWindow::window() && AboutWindow::window()->isVisible());
    app.menu->action("actionHelp")->trigger();
    QVERIFY(HelpWindow::window() && HelpWindow::window()->isVisible());
    app.menu->action("actionSettings")->trigger();
    QVERIFY(app.delegate.settingsController().window()->isVisible());
    // The windows that were opened are hidden again before the test returns.
    for (QWidget* shown : {AboutWindow::window(), HelpWindow::window()}) shown->hide();
    app.delegate.settingsController().window()->hide();
  }

  // Both "Компактное окно" items switch the layout and show its tick when
  // their menu opens; the fit forgets the widths the user dragged.
  void compactAndFitItemsActOnTheWindow() {
    App app({"a.txt"});
    // The starting layout depends on the settings, so each check is made against the value before
    // the trigger.
    const bool before = app.c->effectiveCompact();
    app.menu->action("actionCompact")->trigger();
    QCOMPARE(app.c->effectiveCompact(), !before);
    // The tick of "Компактное окно" in "Окно" is set only when that menu opens.
    app.open("Окно");
    QCOMPARE(app.menu->action("actionCompactWindow")->isChecked(), app.c->effectiveCompact());
    // The item in "Окно" toggles the same setting back.
    app.menu->action("actionCompactWindow")->trigger();
    QCOMPARE(app.c->effectiveCompact(), before);
    app.open("Вид");
    QCOMPARE(app.menu->action("actionCompact")->isChecked(), before);
    QVERIFY(app.menu->action("actionFitColumns")->isEnabled());
    // Fitting the columns clears every width the user dragged by hand.
    app.menu->action("actionFitColumns")->trigger();
    QVERIFY(app.c->manualColumns().empty());
  }

  // Items without a target act on the focused widget.
  void editItemsGoToTheFocusedWidget() {
    App app({"a.txt", "b.txt"});
    SearchWindow& w = *app.c->window();
    app.search("txt");
    w.table->setFocus();
    // Waits until the focus has really moved, because the items without a target act on whatever
    // widget has the focus at the time they are triggered.
    QTRY_VERIFY(QApplication::focusWidget() == w.table);
    app.menu->action("actionSelectAll")->trigger();
    QCOMPARE(app.c->selectedRows().size(), size_t(2));
    // The paths are copied in row order and joined with a newline, with none after the last.
    app.menu->action("actionCopyPath")->trigger();
    QCOMPARE(QApplication::clipboard()->text(),
             QString::fromStdString(app.c->rows()[0].path + "\n" + app.c->rows()[1].path));
    // The enabled state of "Вставить" is worked out when the menu opens: it is off while the table
    // has the focus.
    emit app.top("Правка")->aboutToShow();
    QVERIFY(!app.menu->action("actionPaste")->isEnabled());

    w.searchField->setFocus();
    QTRY_VERIFY(QApplication::focusWidget() == w.searchField);
    emit app.top("Правка")->aboutToShow();
    QVERIFY(app.menu->action("actionPaste")->isEnabled());
    // With the field focused, the same item selects the field's text "txt".
    app.menu->action("actionSelectAll")->trigger();
    QCOMPARE(w.searchField->selectedText(), QStringLiteral("txt"));
    app.menu->action("actionCut")->trigger();
    QCOMPARE(w.searchField->text(), QString());
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("txt"));
    app.menu->action("actionPaste")->trigger();
    app.menu->action("actionPaste")->trigger();
    QCOMPARE(w.searchField->text(), QStringLiteral("txttxt"));
    // Undo removes only the second paste: "txttxt" goes back to "txt".
    app.menu->action("actionUndo")->trigger();
    QCOMPARE(w.searchField->text(), QStringLiteral("txt"));
  }

  // The rebuild starts at once, without a question.
  void rebuildStartsAtOnce() {
    App app({"a.txt"});
    // Waits once more so that the trigger below starts a fresh scan rather than meeting a running
    // one.
    QTRY_VERIFY_WITH_TIMEOUT(!app.tree.service().isScanning(), 30000);
    // The hold stops the next scan inside afterScan; it is declared after app, so it is destroyed
    // and releases the scan before the tree waits for scanning to end.
    ScanHold hold(app.tree);
    app.menu->action("actionRebuildIndex")->trigger();
    // held() turns true once the rebuild's scan has reached its end, which shows the rebuild
    // started without waiting for an answer.
    QTRY_VERIFY_WITH_TIMEOUT(hold.held(), 30000);
    QVERIFY(!app.c->currentDialog());
  }
};

// QTEST_MAIN builds a QApplication, which the windows and the clipboard need.
QTEST_MAIN(MainMenuTest)
#include "MainMenu_test.moc"
