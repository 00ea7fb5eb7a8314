// How the search window is made: its frame and columns, the start-up
// switches, the table's callbacks and the access banner.
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "gui/GuiTest.h"
#include "platform/Defaults.h"
#include "prefs/ChangeNotifications.h"
#include "service/Frecency.h"
#include "service/IndexController.h"
#include "window/ResultsModel.h"
#include "window/ResultsTable.h"
#include "window/SearchField.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"
#include "window/SidebarView.h"

namespace {

// Sets environment variables for one test and takes them away after it.
class Env {
 public:
  // Each assignment is split at its first '=', so the name is the text before it and the value may
  // itself hold '='; for example "VNT_DATE=+2" sets VNT_DATE to "+2".
  explicit Env(const QStringList& assignments) {
    for (const QString& a : assignments) {
      const auto eq = a.indexOf('=');
      const QByteArray name = a.left(eq).toUtf8();
      qputenv(name.constData(), a.mid(eq + 1).toUtf8());
      names_.push_back(name);
    }
  }
  // Every name that was set is removed rather than restored to any earlier value, so the next test
  // and the next data row start without these switches.
  ~Env() {
    for (const QByteArray& n : names_) qunsetenv(n.constData());
  }

 private:
  QList<QByteArray> names_;
};

// Shows the window with the answer to a query.
void showAnswer(SearchWindowController& c, const QString& query) {
  c.window()->show();
  // The spy is created before the text is set and the search is run, so an answerApplied that
  // arrives quickly is still counted.
  QSignalSpy applied(&c, &SearchWindowController::answerApplied);
  c.window()->searchField->setText(query);
  c.runSearch(true);
  // This waits up to 10 seconds for the answer. Because QVERIFY returns from this helper on
  // failure, the caller goes on running after a timeout.
  QVERIFY(applied.wait(10000));
}

}  // namespace

class SearchWindowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TestService> tree;

 private slots:
  void initTestCase() {
    GuiTest::initEnvironment();
    // Five files that all match "a" give five rows for openNumber, while "a3" matches only one of
    // them for the start-query check.
    tree = std::make_unique<TestService>(std::vector<std::string>{"a1.txt", "a2.txt", "a3.txt", "a4.txt", "a5.txt"});
    tree->install();
  }
  void cleanupTestCase() { tree.reset(); }
  // Settings are reset before every test, so a frame or choice saved by one test cannot change the
  // defaults that the next test compares against.
  void init() { GuiTest::resetSettings(); }

  // Plain start: 1000 x 620 (minimum 760 x 560), five columns in order, no
  // search made by the build itself, no banner with access granted.
  void plainWindow() {
    SearchWindowController c(tree->service());
    SearchWindow* w = c.window();
    QCOMPARE(w->size(), QSize(1000, 620));
    QCOMPARE(w->minimumSize(), QSize(760, 560));
    QCOMPARE(w->windowTitle(), QStringLiteral("Mivol"));
    // A token of 0 shows that building the controller ran no search. The environment test relies
    // on the same counter: a value above 0 means a start query was searched.
    QCOMPARE(c.searchToken(), int64_t(0));
    QHeaderView* header = w->table->horizontalHeader();
    QStringList titles;
    // Visual positions are mapped to logical columns, so the titles are compared in on-screen
    // order rather than in model order.
    for (int v = 0; v < header->count(); ++v)
      titles << c.model()->headerData(header->logicalIndex(v), Qt::Horizontal).toString();
    QCOMPARE(titles, (QStringList{"Имя", "Папка", "Размер", "Изменён", "Тип"}));
    QCOMPARE(w->searchField->placeholderText(), QStringLiteral("Поиск файлов и папок"));
    QVERIFY(w->banner->isHidden());
    QVERIFY(w->indexingOverlay->isHidden());
  }

  // The frame of the last run comes back when it still fits; a damaged
  // settings file starts with defaults.
  void savedFrameAndDamagedSettings_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QRect>("frame");
    // A saved frame that fits is restored exactly. A frame smaller than the minimum keeps its
    // origin but grows to 760 x 560. Wrong field types or a file that is not JSON fall back to the
    // default.
    QTest::newRow("saved") << QByteArray(R"({"vantrel.mainWindow": {"x": 50, "y": 60, "width": 900, "height": 700}})")
                           << QRect(50, 60, 900, 700);
    QTest::newRow("below the minimum") << QByteArray(R"({"vantrel.mainWindow": {"x": 50, "y": 60, "width": 10, "height": 10}})")
                                       << QRect(50, 60, 760, 560);
    QTest::newRow("wrong types") << QByteArray(R"({"vantrel.mainWindow": {"x": "a", "y": 60, "width": 900, "height": 700}})")
                                 << QRect();
    QTest::newRow("not JSON") << QByteArray("{\"vantrel.mainWindow\": [1, 2") << QRect();
  }
  void savedFrameAndDamagedSettings() {
    QFETCH(QByteArray, settings);
    QFETCH(QRect, frame);
    auto& store = platform::Defaults::shared();
    {
      // The file is written directly and then reloaded before the controller is built. Without
      // reload() the store would keep its earlier contents.
      QFile f(QString::fromStdString(store.path()));
      QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(settings);
    }
    store.reload();
    SearchWindowController c(tree->service());
    // A null expected frame marks the fallback rows. For those only the default 1000 x 620 size is
    // checked, because their position is not fixed.
    if (frame.isNull())
      QCOMPARE(c.window()->size(), QSize(1000, 620));
    else
      QCOMPARE(c.window()->geometry(), frame);
  }

  // The start-up switches; malformed values change nothing.
  void environment_data() {
    QTest::addColumn<QStringList>("env");
    QTest::addColumn<QString>("expect");
    // An empty expectation means the switch was ignored. Kind and sort are case-sensitive, "+2"
    // reads as 2, and a size of 7 is taken without a range check. A window size needs both values,
    // and 600 x 500 is refused while 800 x 400 is accepted.
    QTest::newRow("kind") << QStringList{"VNT_KIND=image"} << "kind=image";
    QTest::newRow("kind in capitals") << QStringList{"VNT_KIND=Image"} << "";
    QTest::newRow("size not a number") << QStringList{"VNT_SIZE=abc"} << "";
    QTest::newRow("size unchecked") << QStringList{"VNT_SIZE=7"} << "size=7";
    QTest::newRow("date and volume") << QStringList{"VNT_DATE=+2", "VNT_VOL=-1"} << "date=2 vol=-1";
    QTest::newRow("sort") << QStringList{"VNT_SORT=size"} << "sort=size";
    QTest::newRow("sort unknown") << QStringList{"VNT_SORT=Size"} << "";
    QTest::newRow("too small") << QStringList{"VNT_WIN_WIDTH=600", "VNT_WIN_HEIGHT=500"} << "";
    QTest::newRow("no height") << QStringList{"VNT_WIN_WIDTH=800"} << "";
    QTest::newRow("size given") << QStringList{"VNT_WIN_WIDTH=800", "VNT_WIN_HEIGHT=400"} << "frame=800x400";
    QTest::newRow("empty query") << QStringList{"VNT_QUERY="} << "";
    QTest::newRow("query") << QStringList{"VNT_QUERY=a3"} << "query=a3";
  }
  void environment() {
    QFETCH(QStringList, env);
    QFETCH(QString, expect);
    // The scope stays alive while the controller is built and read, so the switches are visible
    // during construction and cleared when the test ends.
    Env scope(env);
    SearchWindowController c(tree->service());
    SearchWindow* w = c.window();
    const FilterState& s = w->sidebar->state();
    QStringList got;
    if (s.kind) got << "kind=" + QString::fromUtf8(s.kind->rawValue().data(), qsizetype(s.kind->rawValue().size()));
    if (s.sizeBucket) got << QStringLiteral("size=%1").arg(*s.sizeBucket);
    if (s.dateBucket) got << QStringLiteral("date=%1").arg(*s.dateBucket);
    if (s.volumeIndex) got << QStringLiteral("vol=%1").arg(*s.volumeIndex);
    // Relevance is the default sort, so only a different sort is reported.
    if (c.sortMode() != SortMode::relevance)
      got << "sort=" + QString::fromUtf8(c.sortMode().rawValue().data(), qsizetype(c.sortMode().rawValue().size()));
    // An accepted window size gives this exact frame and lowers the minimum to 640 x 360. Every
    // other row must keep the default size.
    if (w->geometry() == QRect(80, 140, 800, 400)) {
      QCOMPARE(w->minimumSize(), QSize(640, 360));
      got << "frame=800x400";
    } else {
      QCOMPARE(w->size(), QSize(1000, 620));
    }
    if (c.searchToken() > 0) got << "query=" + w->searchField->text();
    QCOMPARE(got.join(' '), expect);
    // A query given at start is searched once, and its answer shows.
    if (expect.startsWith("query")) {
      // The start query runs exactly one search. "a3" matches one of the five files, so one row
      // appears once the answer is applied.
      QCOMPARE(c.searchToken(), int64_t(1));
      QTRY_COMPARE(c.rows().size(), size_t(1));
    }
  }

  // Digit keys in the list open the n-th row: only within the rows.
  void openNumber() {
    OpenedUrls opened;
    SearchWindowController c(tree->service());
    // Every row reports an application, so whether a row opens depends only on the digit key.
    c.hasApplication = [](const ResultRow&) { return true; };
    SearchWindow* w = c.window();
    showAnswer(c, "a");
    QCOMPARE(c.rows().size(), size_t(5));
    w->table->selectOnly(0, false);
    w->table->setFocus();
    // With five rows, keys 6 and 9 lie past the end and open nothing. Key 3 then selects index 2
    // because the keys count from one.
    for (Qt::Key k : {Qt::Key_6, Qt::Key_9}) QTest::keyClick(w->table, k);
    QCOMPARE(opened.urls.size(), qsizetype(0));
    QTest::keyClick(w->table, Qt::Key_3);
    QCOMPARE(w->table->selectedRowIndexes(), QList<int>{2});
    QCOMPARE(opened.urls.size(), qsizetype(1));
    QCOMPARE(opened.urls.front().toLocalFile().toStdString(), c.rows()[2].path);
    // Opening a row also records its path as the most recent in Frecency.
    QCOMPARE(Frecency::recentPaths().front(), c.rows()[2].path);
  }

  // Typing in the list goes to the field and searches; Up on the first row
  // goes back to the field; Escape hides the window.
  void listKeys() {
    OpenedUrls opened;
    SearchWindowController c(tree->service());
    SearchWindow* w = c.window();
    showAnswer(c, "a");
    w->table->setFocus();
    // A digit opens the third row instead of being typed into the field.
    QTest::keyClicks(w->table, "3");
    QCOMPARE(w->searchField->text(), QStringLiteral("a"));  // a digit opens, it is not typed
    // Ctrl+A in the table is not passed to the field as text.
    QTest::keyClick(w->table, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(w->searchField->text(), QStringLiteral("a"));
    QTest::keyClick(w->table, Qt::Key_X);
    QCOMPARE(w->searchField->text(), QStringLiteral("ax"));
    QVERIFY(w->searchField->hasFocus());
    w->table->setFocus();
    // With the first row selected, Up has no row above it, so focus moves back to the field.
    w->table->selectOnly(0, false);
    QTest::keyClick(w->table, Qt::Key_Up);
    QVERIFY(w->searchField->hasFocus());
    QTest::keyClick(w->table, Qt::Key_Escape);
    QVERIFY(!w->isVisible());
  }

  // A string posted as the access notification becomes the banner's title;
  // anything else hides it.
  void accessBanner() {
    {
      // The inner scope clears VNT_FAKE_NOFDA before the second controller is built, so that
      // controller starts without the banner.
      Env scope({"VNT_FAKE_NOFDA=1"});
      SearchWindowController c(tree->service());
      QVERIFY(!c.window()->banner->isHidden());
      QVERIFY(c.window()->bannerTitle().startsWith(QStringLiteral("Нет полного доступа к диску")));
    }
    SearchWindowController c(tree->service());
    c.window()->show();
    // A string payload shows the banner with that exact text as its title. A post with no payload,
    // as on the later line, hides the banner again.
    ChangeNotifications::shared().post(ChangeNotifications::permissionsChangedName, QStringLiteral("<b>x</b>"));
    QVERIFY(c.window()->banner->isVisible());
    QCOMPARE(c.window()->bannerTitle(), QStringLiteral("<b>x</b>"));
    ChangeNotifications::shared().post(ChangeNotifications::permissionsChangedName);
    QVERIFY(!c.window()->banner->isVisible());
  }
};

// QTEST_MAIN creates the application object and runs each private slot as a test, calling init
// before each one.
QTEST_MAIN(SearchWindowTest)
#include "SearchWindow_test.moc"
