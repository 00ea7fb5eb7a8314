// The compact layout: the width that decides it, a forced choice that
// outlives the window, the drawer with its scrim and Escape, the docked
// sidebar's width switch, the filter bar, and hiding on deactivation.
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "gui/GuiTest.h"
#include "platform/Defaults.h"
#include "window/ElidedLabel.h"
#include "window/PreviewPanel.h"
#include "window/ScrimView.h"
#include "window/SearchField.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"
#include "window/SidebarView.h"

namespace {

platform::Defaults& store() { return platform::Defaults::shared(); }

// Shows the window at a width and waits for the layout expected there
// (compact below 900 unless told otherwise).
void showAt(SearchWindowController& c, int width, std::optional<bool> compact = std::nullopt) {
  SearchWindow* w = c.window();
  w->resize(width, 620);
  w->show();
  w->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(w));
  const bool expect = compact.value_or(width < 900);
  QTRY_COMPARE(c.effectiveCompact(), expect);
  QCOMPARE(w->mainView->x(), expect ? 0 : SearchWindowController::sidebarNormalWidth());
}

}  // namespace

class CompactTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TestService> tree;

 private slots:
  void initTestCase() {
    GuiTest::initEnvironment();
    tree = std::make_unique<TestService>(std::vector<std::string>{"a.txt", "b.txt"});
    tree->install();
  }
  void cleanupTestCase() { tree.reset(); }
  void init() { GuiTest::resetSettings(); }

  // Below 900 the window is compact: the sidebar goes, the filter bar
  // comes; 900 itself is docked.
  void widthDecides_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("compact");
    QTest::newRow("899") << 899 << true;
    QTest::newRow("900") << 900 << false;
  }
  void widthDecides() {
    QFETCH(int, width);
    QFETCH(bool, compact);
    SearchWindowController c(tree->service());
    showAt(c, 1000);
    QVERIFY(!c.effectiveCompact());
    c.window()->resize(width, 620);
    QTRY_COMPARE(c.effectiveCompact(), compact);
    SearchWindow* w = c.window();
    QCOMPARE(w->sidebar->isVisible(), !compact);
    QCOMPARE(w->filterBar->isVisible(), compact);
    QCOMPARE(w->mainView->width(), compact ? width : width - 212);
  }

  // Forcing compact at 1400 lasts through a new window, hiding and showing,
  // and resizes made by code; forcing it back docks a narrow window.
  void forcedChoiceLasts() {
    {
      SearchWindowController c(tree->service());
      showAt(c, 1400);
      QSignalSpy started(&c, &SearchWindowController::searchStarted);
      c.toggleCompact();
      QVERIFY(c.effectiveCompact());
      QCOMPARE(started.count(), 1);
      QCOMPARE(store().boolValue("compactModeForced"), std::optional<bool>(true));
      QCOMPARE(store().boolValue("compactMode"), std::optional<bool>(true));
    }
    SearchWindowController c(tree->service());
    showAt(c, 1400, true);
    c.window()->hide();
    c.show();
    c.window()->resize(1300, 620);
    QTRY_COMPARE(c.window()->mainView->width(), 1300);
    QVERIFY(c.effectiveCompact());
    QCOMPARE(c.forcedCompact(), std::optional<bool>(true));

    c.window()->resize(780, 620);
    c.toggleCompact();
    QVERIFY(!c.effectiveCompact());
    QCOMPARE(c.window()->sidebar->width(), 212);
    QCOMPARE(store().boolValue("compactMode"), std::optional<bool>(false));
  }

  // At 780 the drawer is 300 wide over a scrim; Escape with an empty field
  // closes only the drawer and the field has the focus again; a click on
  // the scrim closes it too; a docked window has no drawer.
  void drawer() {
    SearchWindowController c(tree->service());
    showAt(c, 780);
    SearchWindow* w = c.window();
    QVERIFY(c.effectiveCompact());
    QCOMPARE(w->showFiltersButton->text(), QStringLiteral("Показать фильтры"));
    QTest::mouseClick(w->showFiltersButton, Qt::LeftButton);
    QVERIFY(c.drawerOpen());
    QCOMPARE(w->sidebar->width(), 300);
    QVERIFY(w->sidebar->isVisible());
    QVERIFY(w->drawerScrim->isVisible());
    QCOMPARE(w->mainView->geometry(), QRect(0, 0, 780, 620));
    QCOMPARE(w->showFiltersButton->text(), QStringLiteral("Скрыть фильтры"));
    QTRY_VERIFY(w->sidebar->hasFocus());

    w->searchField->clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!c.drawerOpen());
    QVERIFY(w->isVisible());
    QVERIFY(!w->sidebar->isVisible());
    QVERIFY(!w->drawerScrim->isVisible());
    QVERIFY(w->searchField->hasFocus());

    c.toggleFiltersDrawer();
    QVERIFY(c.drawerOpen());
    QTest::mouseClick(w->drawerScrim, Qt::LeftButton, {}, QPoint(600, 300));
    QVERIFY(!c.drawerOpen());

    // Widening to docked closes an open drawer, and opens none.
    c.toggleFiltersDrawer();
    w->resize(1000, 620);
    QTRY_VERIFY(!c.effectiveCompact());
    QVERIFY(!c.drawerOpen());
    c.toggleFiltersDrawer();
    QVERIFY(!c.drawerOpen());
    QVERIFY(!w->drawerScrim->isVisible());
  }

  void sidebarWidthSwitch_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("width");
    QTest::newRow("150") << QByteArray("150") << 212;
    QTest::newRow("160") << QByteArray("160") << 160;
    QTest::newRow("320") << QByteArray("320") << 320;
    QTest::newRow("400") << QByteArray("400") << 212;
    QTest::newRow("not a number") << QByteArray("wide") << 212;
    QTest::newRow("trailing text") << QByteArray("200px") << 212;
  }
  void sidebarWidthSwitch() {
    QFETCH(QByteArray, value);
    QFETCH(int, width);
    ScopedEnv env("VNT_SIDEBAR", value.toStdString());
    SearchWindowController c(tree->service());
    showAt(c, 1000);
    QCOMPARE(c.window()->sidebar->width(), width);
    QCOMPARE(c.window()->mainView->x(), width);
  }

  // The bar names the start-up filter as the search applies it, never an
  // out-of-range volume; its reset clears the filter and searches.
  void filterBar() {
    ScopedEnv size("VNT_SIZE", "-1"), volume("VNT_VOL", "7");
    SearchWindowController c(tree->service());
    showAt(c, 780);
    SearchWindow* w = c.window();
    QCOMPARE(w->filterSummaryLabel->text(), QStringLiteral("Фильтры: больше 1 ГБ"));
    QVERIFY(w->resetFiltersButton->isVisible());
    QSignalSpy started(&c, &SearchWindowController::searchStarted);
    QTest::mouseClick(w->resetFiltersButton, Qt::LeftButton);
    QCOMPARE(started.count(), 1);
    QCOMPARE(w->filterSummaryLabel->text(), QStringLiteral("Фильтры: не выбраны"));
    QVERIFY(!w->resetFiltersButton->isVisible());
    QVERIFY(!w->sidebar->state().isActive());
  }

  // Deactivation hides the window only with "hideOnBlur" on, and not while
  // a dialog is open over it or the preview is shown.
  void hideOnBlur_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("open");
    QTest::addColumn<bool>("hides");
    QTest::newRow("never set") << QByteArray("{}") << "" << false;
    QTest::newRow("off") << QByteArray(R"({"hideOnBlur": false})") << "" << false;
    QTest::newRow("not a bool") << QByteArray(R"({"hideOnBlur": "yes"})") << "" << false;
    QTest::newRow("on") << QByteArray(R"({"hideOnBlur": true})") << "" << true;
    QTest::newRow("on, dialog open") << QByteArray(R"({"hideOnBlur": true})") << "dialog" << false;
    QTest::newRow("on, preview shown") << QByteArray(R"({"hideOnBlur": true})") << "preview" << false;
  }
  void hideOnBlur() {
    QFETCH(QByteArray, settings);
    QFETCH(QString, open);
    QFETCH(bool, hides);
    GuiTest::replaceSettings(settings.toStdString());
    SearchWindowController c(tree->service());
    showAt(c, 1000);
    QDialog dialog(c.window());
    if (open == "dialog") {
      dialog.setWindowModality(Qt::WindowModal);
      dialog.open();
    }
    if (open == "preview") PreviewPanel::shared(c.window()).show();
    c.appDeactivated();
    QCOMPARE(c.window()->isVisible(), !hides);
    if (open == "preview") PreviewPanel::shared(c.window()).hide();
  }
};

QTEST_MAIN(CompactTest)
#include "Compact_test.moc"
