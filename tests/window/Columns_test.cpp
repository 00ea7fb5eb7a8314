// The result columns: the fit with the room the list really has, a width
// dragged on the header kept across starts and forgotten by the reset,
// changes made by code never taken for the user's, damaged settings, the
// text size, and the sort order a header click asks for.
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <fstream>

#include <nlohmann/json.hpp>

#include "gui/GuiTest.h"
#include "platform/Defaults.h"
#include "prefs/ChangeNotifications.h"
#include "window/ResultsModel.h"
#include "window/ResultsTable.h"
#include "window/SearchField.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"

namespace {

platform::Defaults& store() { return platform::Defaults::shared(); }

QHeaderView* headerOf(SearchWindowController& c) { return c.window()->table->horizontalHeader(); }

int shownSum(SearchWindowController& c) {
  QHeaderView* h = headerOf(c);
  int sum = 0;
  for (int s = 0; s < h->count(); ++s)
    if (!h->isSectionHidden(s)) sum += h->sectionSize(s);
  return sum;
}

// The window shown at a width, its layout and fit done.
void showAt(SearchWindowController& c, int width) {
  c.window()->resize(width, 620);
  c.window()->show();
  QVERIFY(QTest::qWaitForWindowExposed(c.window()));
  QTRY_COMPARE(shownSum(c), c.window()->table->viewport()->width() - 2);
}

void search(SearchWindowController& c, const QString& text) {
  QSignalSpy applied(&c, &SearchWindowController::answerApplied);
  c.window()->searchField->setText(text);
  c.runSearch(true);
  QVERIFY(applied.wait(10000));
}

}  // namespace

class ColumnsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TestService> tree;

 private slots:
  void initTestCase() {
    GuiTest::initEnvironment();
    std::vector<std::string> files;
    for (int i = 0; i < 40; ++i) files.push_back("col/item" + std::to_string(i) + ".txt");
    tree = std::make_unique<TestService>(files);
    // Sizes that tell the size order apart from the others.
    for (int i = 0; i < 40; ++i)
      std::ofstream(tree->path("col/item" + std::to_string(i) + ".txt")) << std::string(size_t((i * 37) % 41) * 100, 'x');
    tree->install();
  }
  void cleanupTestCase() { tree.reset(); }
  void init() { GuiTest::resetSettings(); }

  // The fit fills the list's visible width: when enough rows bring the
  // vertical scroll bar, the columns make room for it.
  void fitLeavesRoomForTheScrollBar() {
    SearchWindowController c(tree->service());
    showAt(c, 1200);
    QHeaderView* h = headerOf(c);
    for (int s = 0; s < ResultsModel::columnCount_; ++s) QVERIFY(!h->isSectionHidden(s));  // 988 wide: all five
    const int before = c.window()->table->viewport()->width();
    search(c, "item");
    QTRY_VERIFY(c.window()->table->verticalScrollBar()->isVisible());
    QVERIFY(c.window()->table->viewport()->width() < before);
    QTRY_COMPARE(shownSum(c), c.window()->table->viewport()->width() - 2);
    QVERIFY(c.manualColumns().empty());
  }

  // A drag on the header's edge makes that column manual; the settings
  // keep it from the button's release, a new window starts with it, and
  // the reset forgets it.
  void dragMakesColumnManual() {
    SearchWindowController c(tree->service());
    showAt(c, 1200);
    QHeaderView* h = headerOf(c);
    const int folder = ResultsModel::folderColumn;
    const int share = h->sectionSize(folder);
    const int edge = h->sectionViewportPosition(folder) + share - 1;
    const int y = h->height() / 2;
    QTest::mousePress(h->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
    for (int dx = 10; dx <= 60; dx += 10) QTest::mouseMove(h->viewport(), QPoint(edge + dx, y));
    QCOMPARE(h->sectionSize(folder), share + 60);
    QCOMPARE(c.manualColumns(), (std::set<std::string>{"folder"}));
    QVERIFY(!store().contains("columnManualIDs"));  // stored once the drag ends
    QTest::mouseRelease(h->viewport(), Qt::LeftButton, {}, QPoint(edge + 60, y));
    QVERIFY(store().array("columnManualIDs") == nlohmann::json::array({"folder"}));
    QVERIFY(store().dictionary("columnManualWidths") == nlohmann::json({{"folder", share + 60}}));

    {
      SearchWindowController again(tree->service());
      showAt(again, 1200);
      QCOMPARE(headerOf(again)->sectionSize(folder), share + 60);
      QCOMPARE(again.manualColumns(), (std::set<std::string>{"folder"}));
    }

    c.resetColumnWidths();
    QVERIFY(!store().contains("columnManualIDs"));
    QVERIFY(!store().contains("columnManualWidths"));
    QVERIFY(c.manualColumns().empty());
    QCOMPARE(h->sectionSize(folder), share);
  }

  // Widths changed by the fit, by resizing the window and by hiding and
  // showing columns never become the user's, even with a button held.
  void codeChangesStayAutomatic() {
    SearchWindowController c(tree->service());
    showAt(c, 1200);
    QTest::mousePress(c.window()->searchField, Qt::LeftButton);
    c.window()->resize(1400, 620);
    QTRY_COMPARE(shownSum(c), c.window()->table->viewport()->width() - 2);
    store().set("col.date", false);
    ChangeNotifications::shared().post(ChangeNotifications::columnsChangedName);
    QTRY_VERIFY(headerOf(c)->isSectionHidden(ResultsModel::dateColumn));
    store().set("col.date", true);
    ChangeNotifications::shared().post(ChangeNotifications::columnsChangedName);
    QTRY_VERIFY(!headerOf(c)->isSectionHidden(ResultsModel::dateColumn));
    QCOMPARE(headerOf(c)->sectionSize(ResultsModel::dateColumn), 150);
    c.window()->resize(800, 620);
    QTRY_VERIFY(headerOf(c)->isSectionHidden(ResultsModel::dateColumn));
    QTest::mouseRelease(c.window()->searchField, Qt::LeftButton);
    QVERIFY(c.manualColumns().empty());
    QVERIFY(!store().contains("columnManualIDs"));
  }

  // Damaged or foreign column settings start with the defaults and never
  // give a column a width the header cannot take.
  void damagedSettings_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("manual");
    QTest::addColumn<int>("folderWidth");  // 242: the fit's share of a 988-wide list
    QTest::addColumn<int>("rowHeight");
    QTest::newRow("ids not a list") << QByteArray(R"({"columnManualIDs": "folder", "columnManualWidths": {"folder": 300}})")
                                    << "" << 242 << 26;
    QTest::newRow("a width not a number: no widths, the column keeps its own")
        << QByteArray(R"({"columnManualIDs": ["folder"], "columnManualWidths": {"folder": "wide", "size": 80}})")
        << "folder" << 240 << 26;
    QTest::newRow("unknown ids") << QByteArray(R"({"columnManualIDs": ["bogus", "folder"], "columnManualWidths": {"bogus": 500, "folder": 300}})")
                                 << "folder" << 300 << 26;
    QTest::newRow("huge") << QByteArray(R"({"columnManualIDs": ["folder"], "columnManualWidths": {"folder": 1e300}})")
                          << "" << 242 << 26;
    QTest::newRow("zero") << QByteArray(R"({"columnManualIDs": ["folder"], "columnManualWidths": {"folder": 0}})")
                          << "" << 242 << 26;
    QTest::newRow("negative") << QByteArray(R"({"columnManualIDs": ["folder"], "columnManualWidths": {"folder": -50}})")
                              << "" << 242 << 26;
    QTest::newRow("choice not a bool, text size large")
        << QByteArray(R"({"col.folder": "no", "resultTextSize": 2})") << "" << 242 << 32;
    QTest::newRow("text size small") << QByteArray(R"({"resultTextSize": 1})") << "" << 242 << 22;
    QTest::newRow("text size unknown") << QByteArray(R"({"resultTextSize": 5})") << "" << 242 << 26;
    QTest::newRow("text size not a number") << QByteArray(R"({"resultTextSize": "2"})") << "" << 242 << 26;
  }
  void damagedSettings() {
    QFETCH(QByteArray, settings);
    QFETCH(QString, manual);
    QFETCH(int, folderWidth);
    QFETCH(int, rowHeight);
    GuiTest::replaceSettings(settings.toStdString());
    SearchWindowController c(tree->service());
    showAt(c, 1200);
    QStringList ids;
    for (const auto& id : c.manualColumns()) ids << QString::fromStdString(id);
    QCOMPARE(ids.join(','), manual);
    QHeaderView* h = headerOf(c);
    QVERIFY(!h->isSectionHidden(ResultsModel::folderColumn));
    QCOMPARE(h->sectionSize(ResultsModel::folderColumn), folderWidth);
    for (int s = 0; s < h->count(); ++s) QVERIFY(h->isSectionHidden(s) || h->sectionSize(s) >= 40);
    QCOMPARE(c.window()->table->verticalHeader()->defaultSectionSize(), rowHeight);
    QCOMPARE(c.model()->secondaryFontSize(), rowHeight == 32 ? 15 : rowHeight == 22 ? 11 : 13);
  }

  // A click on "Размер" searches once, in size order; setting the
  // header's indicator after the answer searches no more. A second click
  // gives the same order again.
  void headerClickSorts() {
    SearchWindowController c(tree->service());
    showAt(c, 1200);
    search(c, "item");
    QHeaderView* h = headerOf(c);
    QCOMPARE(c.model()->headerData(ResultsModel::sizeColumn, Qt::Horizontal).toString(), QStringLiteral("Размер"));
    for (int click = 0; click < 2; ++click) {
      QSignalSpy started(&c, &SearchWindowController::searchStarted);
      QSignalSpy applied(&c, &SearchWindowController::answerApplied);
      QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                        QPoint(h->sectionViewportPosition(ResultsModel::sizeColumn) + 20, h->height() / 2));
      QCOMPARE(started.count(), 1);
      QCOMPARE(c.sortMode(), SortMode(SortMode::size));
      QVERIFY(applied.wait(10000));
      QCoreApplication::processEvents();
      QCOMPARE(started.count(), 1);
      QCOMPARE(h->sortIndicatorSection(), int(ResultsModel::sizeColumn));
      QCOMPARE(h->sortIndicatorOrder(), Qt::DescendingOrder);
      const auto& rows = c.rows();
      QCOMPARE(rows.size(), size_t(40));
      for (size_t i = 1; i < rows.size(); ++i) QVERIFY(rows[i - 1].size >= rows[i].size);
    }
  }
};

QTEST_MAIN(ColumnsTest)
#include "Columns_test.moc"
