// The result list's keys and mouse: which callback each key raises, the
// copy keys ahead of a window shortcut, and a right press that picks the row
// for the context menu without clearing the selection.
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include "gui/GuiTest.h"
#include "window/ResultsTable.h"

namespace {

// A table of five rows whose callbacks write what they were raised with.
struct Rig {
  QWidget window;
  ResultsTable* table;
  QStandardItemModel model{5, 2};
  QStringList calls;

  Rig() {
    table = new ResultsTable(&window);
    table->setModel(&model);
    window.resize(400, 300);
    table->resize(400, 300);
    auto record = [this](QString what) { return [this, what] { calls << what; }; };
    table->onSpace = record("space");
    table->onBackToField = record("back");
    table->onOpen = record("open");
    table->onReveal = record("reveal");
    table->onCopyFile = record("copyFile");
    table->onCopyPath = record("copyPath");
    table->onClose = record("close");
    table->onTypeThrough = [this](const QString& t) { calls << "type:" + t; };
    table->onOpenNumber = [this](int n) { calls << QStringLiteral("number:%1").arg(n); };
  }
};

}  // namespace

class ResultsTableTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { GuiTest::initEnvironment(); }

  // One key press each. Scan codes are X key codes (10 is the top-row 1).
  void keyMap_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("scanCode");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("expect");
    const int none = Qt::NoModifier, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier, alt = Qt::AltModifier;
    QTest::newRow("2") << int(Qt::Key_2) << none << "2" << 11 << 0 << "number:2";
    QTest::newRow("9 with Ctrl") << int(Qt::Key_9) << ctrl << "9" << 18 << 0 << "number:9";
    QTest::newRow("keypad 1 types") << int(Qt::Key_1) << int(Qt::KeypadModifier) << "1" << 87 << 0 << "type:1";
    QTest::newRow("Shift+1 is row 1") << int(Qt::Key_Exclam) << shift << "!" << 10 << 0 << "number:1";
    QTest::newRow("Shift+9 is row 9") << int(Qt::Key_ParenLeft) << shift << "(" << 18 << 0 << "number:9";
    QTest::newRow("top-row letter of another layout") << int(Qt::Key_Eacute) << none << "é" << 11 << 0 << "number:0";
    QTest::newRow("0 types") << int(Qt::Key_0) << none << "0" << 19 << 0 << "type:0";
    QTest::newRow("Return") << int(Qt::Key_Return) << none << "\r" << 36 << 0 << "open";
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "\r" << 104 << 0 << "open";
    QTest::newRow("Shift+Return") << int(Qt::Key_Return) << shift << "\r" << 36 << 0 << "open";
    QTest::newRow("Alt+Return") << int(Qt::Key_Return) << alt << "\r" << 36 << 0 << "open";
    QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << ctrl << "\r" << 36 << 0 << "reveal";
    QTest::newRow("Space") << int(Qt::Key_Space) << none << " " << 65 << 0 << "space";
    QTest::newRow("Escape") << int(Qt::Key_Escape) << none << "\x1b" << 9 << 2 << "close";
    QTest::newRow("a") << int(Qt::Key_A) << none << "a" << 38 << 0 << "type:a";
    QTest::newRow("Shift+A") << int(Qt::Key_A) << shift << "A" << 38 << 0 << "type:A";
    QTest::newRow("AltGr text") << int(Qt::Key_At) << int(Qt::GroupSwitchModifier) << "@" << 24 << 0 << "type:@";
    QTest::newRow("Ctrl+A") << int(Qt::Key_A) << ctrl << "\x01" << 38 << 0 << "";
    QTest::newRow("Alt+A") << int(Qt::Key_A) << alt << "a" << 38 << 0 << "";
    QTest::newRow("Super+A") << int(Qt::Key_A) << int(Qt::MetaModifier) << "a" << 38 << 0 << "";
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << none << "\b" << 22 << 0 << "";
    QTest::newRow("Tab") << int(Qt::Key_Tab) << none << "\t" << 23 << 0 << "";
    QTest::newRow("Delete") << int(Qt::Key_Delete) << none << "\x7f" << 119 << 0 << "";
    QTest::newRow("private use") << int(Qt::Key_F35) << none << QString(QChar(0xF71A)) << 0 << 0 << "";
    QTest::newRow("Up on the first row") << int(Qt::Key_Up) << none << "" << 111 << 0 << "back";
    QTest::newRow("Up without selection") << int(Qt::Key_Up) << none << "" << 111 << -1 << "back";
    QTest::newRow("Up on row 4") << int(Qt::Key_Up) << none << "" << 111 << 3 << "";
    QTest::newRow("Down") << int(Qt::Key_Down) << none << "" << 116 << 1 << "";
  }
  void keyMap() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(int, scanCode);
    QFETCH(int, selected);
    QFETCH(QString, expect);
    Rig rig;
    if (selected >= 0) rig.table->selectOnly(selected, false);
    QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), quint32(scanCode), 0, 0, text);
    QApplication::sendEvent(rig.table, &press);
    QCOMPARE(rig.calls.join(','), expect);
    // Keys the list does not take keep the table's own handling.
    if (key == Qt::Key_Up && expect.isEmpty()) QCOMPARE(rig.table->selectedRowIndexes(), QList<int>{selected - 1});
    if (key == Qt::Key_Down) QCOMPARE(rig.table->selectedRowIndexes(), QList<int>{selected + 1});
  }

  // Ctrl+C and Ctrl+Alt+C belong to the list ahead of a window shortcut on
  // the same keys, and the table copies no cell text of its own.
  void copyKeys() {
    Rig rig;
    auto* shortcut = new QAction(&rig.window);
    shortcut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    rig.window.addAction(shortcut);
    QSignalSpy fired(shortcut, &QAction::triggered);
    rig.window.show();
    rig.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&rig.window));
    rig.table->setFocus();
    rig.table->selectOnly(1, false);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(rig.table, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(rig.table, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    QCOMPARE(rig.calls, (QStringList{"copyFile", "copyPath"}));
    QCOMPARE(fired.count(), 0);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    // The Edit menu reaches the same callbacks through the slots.
    QMetaObject::invokeMethod(rig.table, "copy");
    QMetaObject::invokeMethod(rig.table, "copyPathAction");
    QCOMPARE(rig.calls, (QStringList{"copyFile", "copyPath", "copyFile", "copyPath"}));
    // Elsewhere in the window the shortcut still answers.
    QTest::keyClick(&rig.window, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(fired.count(), 1);
  }

  // A right press on an unselected row selects it alone; on a selected row
  // the whole selection stays; below the last row nothing changes. Only the
  // main button's double click opens.
  void rightPress() {
    Rig rig;
    rig.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
    QSignalSpy doubled(rig.table, &QAbstractItemView::doubleClicked);
    auto select = [&](QList<int> rows) {
      rig.table->clearSelection();
      for (int r : rows)
        rig.table->selectionModel()->select(rig.model.index(r, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    auto centre = [&](int row) { return rig.table->visualRect(rig.model.index(row, 0)).center(); };

    select({0, 1, 2});
    QTest::mousePress(rig.table->viewport(), Qt::RightButton, {}, centre(3));
    QTest::mouseRelease(rig.table->viewport(), Qt::RightButton, {}, centre(3));
    QCOMPARE(rig.table->selectedRowIndexes(), QList<int>{3});

    select({0, 1, 2});
    QTest::mousePress(rig.table->viewport(), Qt::RightButton, {}, centre(1));
    QTest::mouseRelease(rig.table->viewport(), Qt::RightButton, {}, centre(1));
    QCOMPARE(rig.table->selectedRowIndexes(), (QList<int>{0, 1, 2}));

    const QPoint below(10, rig.table->visualRect(rig.model.index(4, 0)).bottom() + 20);
    QVERIFY(rig.table->rowAt(below.y()) < 0);
    QTest::mousePress(rig.table->viewport(), Qt::RightButton, {}, below);
    QTest::mouseRelease(rig.table->viewport(), Qt::RightButton, {}, below);
    QCOMPARE(rig.table->selectedRowIndexes(), (QList<int>{0, 1, 2}));

    // (The test sends only the double-click event: a click comes first.)
    QTest::mouseClick(rig.table->viewport(), Qt::LeftButton, {}, centre(4));
    QTest::mouseDClick(rig.table->viewport(), Qt::RightButton, {}, centre(4));
    QCOMPARE(doubled.count(), 0);
    QTest::mouseClick(rig.table->viewport(), Qt::LeftButton, {}, centre(4));
    QTest::mouseDClick(rig.table->viewport(), Qt::LeftButton, {}, centre(4));
    QCOMPARE(doubled.count(), 1);
  }

  // Separate Ctrl+click ranges, one of them clicked off again, and an
  // overlapping range: each row once, ascending.
  void selectionOfSeparateRanges() {
    Rig rig;
    rig.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
    auto click = [&](int row) {
      QTest::mouseClick(rig.table->viewport(), Qt::LeftButton, Qt::ControlModifier,
                        rig.table->visualRect(rig.model.index(row, 0)).center());
    };
    for (int r : {4, 0, 2}) click(r);
    QCOMPARE(rig.table->selectedRowIndexes(), (QList<int>{0, 2, 4}));
    click(2);
    QCOMPARE(rig.table->selectedRowIndexes(), (QList<int>{0, 4}));
    rig.table->selectionModel()->select(QItemSelection(rig.model.index(0, 0), rig.model.index(3, 1)),
                                        QItemSelectionModel::Select);
    QCOMPARE(rig.table->selectedRowIndexes(), (QList<int>{0, 1, 2, 3, 4}));
    QCOMPARE(rig.table->selectedRow(), 0);
  }
};

QTEST_MAIN(ResultsTableTest)
#include "ResultsTable_test.moc"
