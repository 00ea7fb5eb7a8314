// The context menu of the results: its items for one and for several rows,
// the applications that can open a row (at most twelve), the tag colours,
// the undo item, and that every item acts on the rows the menu was built
// for.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "gui/GuiTest.h"
#include "gui/WindowFixture.h"
#include "index/TagIndex.h"
#include "support/TempDir.h"

namespace {

// The visible items of a menu: titles without their key hint, "-" for a
// separator.
QStringList titles(const QMenu* menu) {
  QStringList out;
  for (const QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text().section(u'\t', 0, 0));
  return out;
}

QAction* find(const QMenu* menu, const QString& title) {
  for (QAction* a : menu->actions())
    if (a->text().section(u'\t', 0, 0) == title) return a;
  return nullptr;
}

QMenu* openMenu(WindowFixture& f) {
  QMenu* menu = f.c.contextMenu();
  f.c.menuNeedsUpdate(menu);
  return menu;
}


}  // namespace

class ContextMenuTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { GuiTest::initEnvironment(); }
  void init() { GuiTest::resetSettings(); }

  // One row: every command that fits a row, with the code editor when it
  // is installed; three rows: the commands for several, with counts.
  void itemsForOneAndForSeveralRows() {
    WindowFixture f({"a.txt", "b.txt", "c.txt"}, "txt");
    TempDir bin;
    bin.write("code", "#!/bin/sh\n");
    QVERIFY(chmod((bin / "code").c_str(), 0755) == 0);
    ScopedEnv path("PATH", bin.path());
    PrivateApplications none;

    f.select({"a.txt"});
    QMenu* menu = openMenu(f);
    QCOMPARE(titles(menu), QStringList({"Открыть", "Быстрый просмотр", "-", "Открыть в VS Code",
                                        "Показать в файловом менеджере", "Открыть папку", "-", "Только в этой папке",
                                        "Только этот тип", "Другие файлы с этим именем", "-", "Копировать имя",
                                        "Копировать путь", "Копировать путь папки", "Копировать файл", "-",
                                        "Переименовать…", "Свойства…", "Переместить в…", "Копировать в…",
                                        "Дублировать", "Сжать в архив", "Открыть в терминале", "-", "Метка", "-",
                                        "Переместить в корзину"}));
    // Key texts are hints beside the title, not shortcuts.
    QCOMPARE(menu->actions()[0]->text(), QStringLiteral("Открыть\tReturn"));
    QCOMPARE(menu->actions()[1]->text(), QStringLiteral("Быстрый просмотр\tSpace"));
    for (const QAction* a : menu->actions()) QVERIFY(a->shortcut().isEmpty());

    QMenu* tags = find(menu, "Метка")->menu();
    QCOMPARE(titles(tags), QStringList({"Красный", "Оранжевый", "Жёлтый", "Зелёный", "Синий", "Фиолетовый", "Серый",
                                        "-", "Снять все метки"}));
    QList<int> colors;
    for (const QAction* a : tags->actions())
      if (a->data().isValid()) colors << a->data().toInt();
    QCOMPARE(colors, QList<int>({6, 7, 5, 2, 4, 3, 1}));

    f.select({"a.txt", "b.txt", "c.txt"});
    menu = openMenu(f);
    QCOMPARE(titles(menu), QStringList({"Открыть (3)", "Быстрый просмотр", "-", "Показать в файловом менеджере (3)",
                                        "Открыть папку", "-", "Копировать имена", "Копировать пути",
                                        "Копировать путь папки", "Копировать файл (3)", "-", "Переименовать…",
                                        "Пакетное переименование…", "Переместить в…", "Копировать в…",
                                        "Дублировать (3)", "Сжать в архив", "Открыть в терминале", "-", "Метка", "-",
                                        "Переместить в корзину (3)"}));

    f.c.window()->table->clearSelection();
    menu = openMenu(f);
    QVERIFY(menu->isEmpty());
  }

  // A right click on a row outside the selection makes it the selection
  // and the menu is the one-row menu for it.
  void rightClickOnAnUnselectedRow() {
    WindowFixture f({"a.txt", "b.txt", "c.txt"}, "txt");
    f.select({"a.txt", "b.txt"});
    QWidget* viewport = f.c.window()->table->viewport();
    const int row = f.rowOf("c.txt");
    const QPoint at = f.c.window()->table->visualRect(f.c.model()->index(row, 0)).center();
    QTest::mousePress(viewport, Qt::RightButton, {}, at);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    QMenu* menu = f.c.contextMenu();
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(menu->actions()[0]->text().section(u'\t', 0, 0), QStringLiteral("Открыть"));
    QVERIFY(find(menu, "Свойства…"));
    QCOMPARE(f.c.selectedRows().size(), size_t(1));
    QCOMPARE(f.c.selectedRows()[0].path, f.path("c.txt"));
    menu->close();
  }

  // The open-with submenu lists the applications in their order, the first
  // twelve of twenty, each title as it is written.
  void twentyApplicationsGiveTwelve() {
    WindowFixture f({"notes.txt"}, "notes");
    PrivateApplications apps;
    QStringList expected;
    for (int i = 1; i <= 20; ++i) {
      const QString name = QStringLiteral("App %1 & Co").arg(i, 2, 10, QLatin1Char('0'));
      apps.write(QStringLiteral("app%1.desktop").arg(i, 2, 10, QLatin1Char('0')).toStdString(),
                 "[Desktop Entry]\nType=Application\nName=" + name.toStdString() +
                     "\nExec=true %f\nMimeType=text/plain;\n");
      if (i <= 12) expected << name;
    }
    f.select({"notes.txt"});
    QMenu* menu = openMenu(f);
    QAction* openWith = find(menu, "Открыть с помощью");
    QVERIFY(openWith && openWith->menu());
    QCOMPARE(menu->actions().indexOf(openWith), menu->actions().indexOf(find(menu, "Показать в файловом менеджере")) - 1);
    QStringList shown;
    for (const QAction* a : openWith->menu()->actions()) shown << a->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
    QCOMPARE(shown, expected);
    QCOMPARE(openWith->menu()->actions()[0]->text(), QStringLiteral("App 01 && Co"));
  }

  // A new answer while the menu is open does not change what its items act
  // on; choosing a colour tags the file.
  void itemsActOnTheRowsTheMenuWasBuiltFor() {
    WindowFixture f({"first.txt", "second.txt", "other.log"}, "first");
    f.select({"first.txt"});
    QMenu* menu = openMenu(f);
    // The list is replaced under the open menu.
    f.c.window()->searchField->setText("log");
    f.search();
    QCOMPARE(f.c.selectedRows()[0].path, f.path("other.log"));
    find(menu, "Копировать путь")->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QString::fromStdString(f.path("first.txt")));

    f.waitForEnd([&] { find(find(menu, "Метка")->menu(), "Синий")->trigger(); });
    f.c.window()->searchField->setText("tag:blue");
    f.search();
    QCOMPARE(f.c.rows().size(), size_t(1));
    QCOMPARE(f.c.rows()[0].path, f.path("first.txt"));
  }

  // The undo item names the operation the undo will reverse: after a move
  // above a rename was undone, that is the rename.
  void undoItemNamesWhatUndoWillReverse() {
    WindowFixture f({"dst/", "a.txt", "b.txt"}, "txt");
    f.select({"a.txt"});
    QVERIFY(!find(openMenu(f), "Отменить «Переименование»"));
    QCOMPARE(titles(openMenu(f)).last(), QStringLiteral("Переместить в корзину"));

    f.c.fileActions().rename({f.path("a.txt")}, {"renamed.txt"});
    actions::FileActions::Run run;
    f.c.fileActions().move({f.path("b.txt")}, f.path("dst"), run);
    QCOMPARE(titles(openMenu(f)).last(), QStringLiteral("Отменить «Перенос»"));
    f.waitForEnd([&] { f.c.undoLastAction(); });
    QCOMPARE(f.c.lastActionTitle(), QStringLiteral("Перенос"));
    f.select({"b.txt"});
    QMenu* menu = openMenu(f);
    QCOMPARE(titles(menu).mid(titles(menu).size() - 2), QStringList({"-", "Отменить «Переименование»"}));
    f.waitForEnd([&] { menu->actions().last()->trigger(); });
    QVERIFY(access(f.path("a.txt").c_str(), F_OK) == 0);
    QCOMPARE(titles(openMenu(f)).last(), QStringLiteral("Переместить в корзину"));
  }
};

QTEST_MAIN(ContextMenuTest)
#include "ContextMenu_test.moc"
