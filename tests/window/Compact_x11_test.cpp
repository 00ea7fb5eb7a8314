// A resize made from outside the application, as a window manager makes it
// when the user drags an edge, forgets the forced layout; the same size set
// by code does not.
#include <QProcess>
#include <QTest>

#include "gui/GuiTest.h"
#include "gui/PrivateX.h"
#include "platform/Defaults.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"

class CompactX11Test : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { GuiTest::initEnvironment(); }

  void userResizeForgetsForcedLayout() {
    auto& store = platform::Defaults::shared();
    store.set("compactModeForced", true);
    store.set("compactMode", false);
    TestService tree({"a.txt"});
    tree.install();
    SearchWindowController c(tree.service());
    SearchWindow* w = c.window();
    w->resize(780, 600);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTRY_COMPARE(w->mainView->x(), 212);  // forced docked although narrow
    QVERIFY(!c.effectiveCompact());
    w->resize(790, 600);
    QTRY_COMPARE(w->width(), 790);
    QCOMPARE(c.forcedCompact(), std::optional<bool>(false));

    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("windowsize"), QString::number(w->winId()), QStringLiteral("800"), QStringLiteral("600")});
    QVERIFY(xdotool.waitForFinished(30000));
    QCOMPARE(xdotool.exitCode(), 0);
    QTRY_COMPARE(w->width(), 800);
    QTRY_VERIFY(c.effectiveCompact());
    QCOMPARE(c.forcedCompact(), std::nullopt);
    QVERIFY(!store.contains("compactModeForced"));
    QCOMPARE(store.boolValue("compactMode"), std::optional<bool>(false));
  }
};

QTEST_MAIN_ON_PRIVATE_X(CompactX11Test)
#include "Compact_x11_test.moc"
