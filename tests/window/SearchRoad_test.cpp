// The road from typing to rows: debounce, stale answers, kept selection, a
// typed path as folder filter, the recently opened files, the re-search
// after index changes and the recent-query list. The window's timers run on
// a manual clock that the tests move.
#include <QItemSelection>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "actions/QueryLists.h"
#include "gui/GuiTest.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Queues.h"
#include "service/Frecency.h"
#include "service/IndexController.h"
#include "window/ElidedLabel.h"
#include "window/ResultsModel.h"
#include "window/ResultsTable.h"
#include "window/SearchField.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"
#include "window/SidebarView.h"

namespace {

std::vector<std::string> names(const std::vector<ResultRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.name);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

class SearchRoadTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TestService> tree;
  platform::ManualClock clock;
  std::unique_ptr<SearchWindowController> c;
  SearchWindow* w = nullptr;

  // Types into the field as a user does, lets the keys settle, then waits
  // for the answer to the whole text.
  void search(const QString& text) {
    QSignalSpy applied(c.get(), &SearchWindowController::answerApplied);
    w->searchField->clear();
    QTest::keyClicks(w->searchField, text);
    clock.advance(std::chrono::milliseconds(350));
    QVERIFY(applied.wait(10000));
  }

 private slots:
  void initTestCase() {
    GuiTest::initEnvironment();
    tree = std::make_unique<TestService>(std::vector<std::string>{
        "docs/report-2023.txt", "docs/report-2024.txt", "docs/notes.md", "music/report.mp3",
        "music/song.mp3", "photos/", "projects/alpha.cpp", "projects/beta.cpp",
        "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!.txt"});
    tree->install();
  }
  void cleanupTestCase() { tree.reset(); }

  void init() {
    GuiTest::resetSettings();
    Frecency::clear();
    c = std::make_unique<SearchWindowController>(tree->service(), clock);
    w = c->window();
    w->show();
  }
  void cleanup() {
    c.reset();
    w = nullptr;
  }

  // Keys typed faster than the debounce make one search, for the whole
  // text; texts that hold a path, a glob or a tag wait longer.
  void typingRunsOneDebouncedSearch_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("waitMs");
    QTest::newRow("word") << "rep" << 20;
    QTest::newRow("slash") << "docs/" << 350;
    QTest::newRow("glob") << "re*" << 350;
    QTest::newRow("tag") << "tag:red" << 350;
    QTest::newRow("TAG is a word") << "TAG:red" << 20;
  }
  void typingRunsOneDebouncedSearch() {
    using std::chrono::milliseconds;
    QFETCH(QString, text);
    QFETCH(int, waitMs);
    QSignalSpy sent(c.get(), &SearchWindowController::searchSent);
    QTest::keyClicks(w->searchField, text);
    clock.advance(milliseconds(waitMs - 1));
    QCOMPARE(sent.count(), 0);
    clock.advance(milliseconds(1));
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.at(0).at(1).toString(), text);
    clock.advance(milliseconds(1000));
    QCOMPARE(sent.count(), 1);
  }

  // While the index service is busy, two searches are asked; the first
  // answer arrives after the second search started and is not shown.
  void staleAnswerIsDropped() {
    std::promise<void> release;
    std::promise<void> holding;
    std::thread busy([&] {
      tree->service().syncOnData([&] {
        holding.set_value();
        release.get_future().wait();
      });
    });
    holding.get_future().wait();

    QSignalSpy applied(c.get(), &SearchWindowController::answerApplied);
    QSignalSpy sent(c.get(), &SearchWindowController::searchSent);
    w->searchField->setText(QStringLiteral("song"));
    c->runSearch(true);
    w->searchField->setText(QStringLiteral("alpha"));
    c->runSearch(true);
    QCOMPARE(sent.count(), 2);
    release.set_value();
    busy.join();

    QVERIFY(applied.wait(10000));
    tree->service().drainForTesting();
    QTest::qWait(100);
    QCOMPARE(applied.count(), 1);
    QCOMPARE(applied.at(0).at(0).toLongLong(), sent.at(1).at(0).toLongLong());
    QCOMPARE(names(c->rows()), std::vector<std::string>{"alpha.cpp"});
  }

  // The selected path stays selected when a re-search moves it to another
  // position; a re-search started by the index does not pick row 0.
  void selectionSurvivesResearch() {
    search(QStringLiteral("report"));
    QCOMPARE(c->rows().size(), size_t(3));
    // A search the user started selects the first row.
    QCOMPARE(w->table->selectedRowIndexes(), QList<int>{0});
    const int pick = 2;
    const std::string chosen = c->rows()[pick].path;
    w->table->selectOnly(pick, false);

    // A new entry that matches better comes first after the re-search.
    const std::string extra = tree->path("report");
    close(open(extra.c_str(), O_CREAT | O_WRONLY, 0644));
    tree->service().refreshPaths({extra});
    tree->service().drainForTesting();

    QSignalSpy applied(c.get(), &SearchWindowController::answerApplied);
    c->runSearch(false);
    QVERIFY(applied.wait(10000));
    QCOMPARE(c->rows().size(), size_t(4));
    const auto selected = c->selectedRows();
    QCOMPARE(selected.size(), size_t(1));
    QCOMPARE(selected.front().path, chosen);
    unlink(extra.c_str());
    tree->service().refreshPaths({extra});
    tree->service().drainForTesting();
  }

  // An empty field lists the recently opened files that still exist,
  // newest first, without asking the index service.
  void emptyFieldListsRecentlyOpenedFiles() {
    const std::string gone = tree->path("gone.txt");
    Frecency::registerOpen(tree->path("docs/notes.md"));
    Frecency::registerOpen(gone);
    Frecency::registerOpen(tree->path("photos"));

    QSignalSpy sent(c.get(), &SearchWindowController::searchSent);
    QSignalSpy applied(c.get(), &SearchWindowController::answerApplied);
    w->searchField->setText(QStringLiteral("  "));
    c->runSearch(true);
    QCOMPARE(applied.count(), 1);
    QCOMPARE(sent.count(), 0);
    const auto& rows = c->rows();
    QCOMPARE(rows.size(), size_t(2));
    QCOMPARE(rows[0].path, tree->path("photos"));
    QVERIFY(rows[0].isDir);
    QCOMPARE(rows[0].size, int64_t(0));
    QCOMPARE(rows[0].kind, FileKind(FileKind::folder));
    QCOMPARE(rows[1].name, std::string("notes.md"));
    QCOMPARE(rows[1].kind, FileKind(FileKind::document));
    QCOMPARE(c->searchNote(), std::optional<std::string>("Недавно открытые"));
    QCOMPARE(c->selectedRows().front().path, rows[0].path);
    QVERIFY(w->statusLabel->text().contains(QStringLiteral("Недавно открытые")));
    QVERIFY(!w->statusLabel->text().contains(QStringLiteral(" мс")));

    // With a sidebar filter the index service is asked.
    FilterState kind;
    kind.kind = FileKind::audio;
    w->sidebar->setState(kind);
    c->runSearch(true);
    QCOMPARE(sent.count(), 1);
    QTRY_COMPARE(names(c->rows()), (std::vector<std::string>{"report.mp3", "song.mp3"}));

    // Switched off, an empty field is searched (and gets no rows).
    w->sidebar->setState({});
    platform::Defaults::shared().set("showRecentFiles", false);
    c->runSearch(true);
    QCOMPARE(sent.count(), 2);
    QVERIFY(c->rows().empty());
    QCOMPARE(w->emptyLabel->text(), QStringLiteral("Начните вводить имя файла или папки"));
  }

  // A typed path that exists becomes the sidebar's folder filter; the
  // kind, size and date choices stay, a volume choice goes.
  void typedPathBecomesFolderFilter_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("hint");
    const QString root = QString::fromStdString(tree->root());
    QTest::newRow("folder") << " " + root + "/docs\t" << root + "/docs" << QString() << "Ищу в этой папке";
    QTest::newRow("file") << root + "/music/song.mp3" << root + "/music" << "song.mp3" << "Ищу этот файл";
    QTest::newRow("missing") << root + "/nothing/here" << QString() << root + "/nothing/here" << QString();
  }
  void typedPathBecomesFolderFilter() {
    QFETCH(QString, typed);
    QFETCH(QString, prefix);
    QFETCH(QString, field);
    QFETCH(QString, hint);
    FilterState before;
    before.volumeIndex = 0;
    before.sizeBucket = 0;
    w->sidebar->setState(before);

    QSignalSpy sent(c.get(), &SearchWindowController::searchSent);
    w->searchField->setText(typed);
    c->runSearch(true);
    QCOMPARE(sent.count(), 1);
    const FilterState& after = w->sidebar->state();
    if (prefix.isEmpty()) {
      QCOMPARE(after, before);
      QCOMPARE(w->searchField->text(), typed);
      return;
    }
    QCOMPARE(after.pathPrefix, std::optional<std::string>(prefix.toStdString()));
    QCOMPARE(after.volumeIndex, std::optional<int>());
    QCOMPARE(after.sizeBucket, std::optional<int>(0));
    QCOMPARE(w->searchField->text(), field);
    QCOMPARE(w->hintLabel->text(), hint);
    QTRY_VERIFY(!c->rows().empty());
    const std::string folder = prefix.toStdString();
    for (const auto& r : c->rows()) QVERIFY2(r.path == folder || r.path.rfind(folder + "/", 0) == 0, r.path.c_str());
  }

  // A rescan swaps a whole new index in: the query on display is searched
  // again at once, so "Готово" never stands over the empty index's answer.
  void newIndexIsSearchedAtOnce() {
    c.reset();
    {
      TestService fresh({"docs/report-a.txt", "music/report.mp3", "other.txt"});
      c = std::make_unique<SearchWindowController>(fresh.service(), clock);
      w = c->window();
      w->show();
      fresh.service().onStatus = [this](const std::string& text) { c->setStatus(text); };
      fresh.service().onIndexChanged = [this] { c->reindexFinished(); };
      // The clock stands still: only a search at once can show the rows.
      search(QStringLiteral("report"));
      QVERIFY(c->rows().empty());
      QCOMPARE(w->emptyLabel->text(), QStringLiteral("Ничего не найдено. Проверьте фильтры и раскладку клавиатуры."));

      fresh.service().rebuild();
      QTRY_VERIFY_WITH_TIMEOUT(!c->rows().empty(), 30000);
      QCOMPARE(names(c->rows()), (std::vector<std::string>{"report-a.txt", "report.mp3"}));
      QVERIFY2(c->statusText().startsWith(QStringLiteral("Готово")), qPrintable(c->statusText()));
      QVERIFY(w->emptyLabel->isHidden());
      QVERIFY(!c->reindexDue());
      c.reset();
    }
    init();
  }

  // Changes that keep coming (a program writing elsewhere on the disk)
  // neither push the re-search back nor are dropped after it: every change
  // shows at the latest one delay after it was signalled, and no more than
  // one re-search runs per delay.
  void changesShowWithinOneDelay() {
    IndexController& svc = tree->service();
    using namespace std::chrono_literals;
    const auto delay = 2s;
    QCOMPARE(c->road().reindexDelay, 2.0);
    svc.onIndexChanged = [this] { c->reindexFinished(); };
    search(QStringLiteral("report"));
    QCOMPARE(c->rows().size(), size_t(3));
    const auto start = clock.now();
    // A change on disk, reported to the index as the event stream would.
    auto change = [&](const std::string& rel, bool create) {
      const std::string p = tree->path(rel);
      if (create)
        close(open(p.c_str(), O_CREAT | O_WRONLY, 0644));
      else
        unlink(p.c_str());
      bool in = false;
      svc.refreshPaths({p}, [&] { in = true; });
      QTRY_VERIFY(in);
    };
    QSignalSpy started(c.get(), &SearchWindowController::searchStarted);
    change("music/noise.log", true);
    QCOMPARE(c->reindexDue(), std::optional(start + delay));
    for (int i = 1; i <= 3; ++i) {
      clock.advance(500ms);
      change("music/noise.log", true);
    }
    change("docs/report-new.txt", true);
    QCOMPARE(c->reindexDue(), std::optional(start + delay));
    clock.advance(delay - 1500ms - 1ms);
    QCOMPARE(started.count(), 0);

    // Due: the re-search runs at the first change's delay.
    QSignalSpy applied(c.get(), &SearchWindowController::answerApplied);
    clock.advance(1ms);
    QCOMPARE(started.count(), 1);
    QVERIFY(applied.wait(10000));
    QCOMPARE(c->rows().size(), size_t(4));
    QVERIFY(!c->reindexDue());

    // Right after that re-search, a change waits one delay, not more.
    clock.advance(300ms);
    change("docs/report-new.txt", false);
    const auto due = clock.now() + delay;
    QCOMPARE(c->reindexDue(), std::optional(due));
    clock.advance(300ms);
    change("music/noise.log", false);
    QCOMPARE(c->reindexDue(), std::optional(due));
    clock.advance(delay - 300ms);
    QCOMPARE(started.count(), 2);
    QVERIFY(applied.wait(10000));
    QCOMPARE(c->rows().size(), size_t(3));
    svc.onIndexChanged = nullptr;
  }

  // An automatic re-search keeps every selected row whose path is still
  // listed, wherever it moved, and the row with the focus keeps it; a row
  // that went is no longer selected.
  void researchKeepsEverySelectedRow() {
    IndexController& svc = tree->service();
    const std::string extra = tree->path("docs/report-x.txt"), best = tree->path("report");
    close(open(extra.c_str(), O_CREAT | O_WRONLY, 0644));
    bool in = false;
    svc.refreshPaths({extra}, [&] { in = true; });
    QTRY_VERIFY(in);
    search(QStringLiteral("report"));
    QCOMPARE(c->rows().size(), size_t(4));
    auto rowOf = [&](const std::string& rel) {
      for (size_t i = 0; i < c->rows().size(); ++i)
        if (c->rows()[i].path == tree->path(rel)) return static_cast<int>(i);
      return -1;
    };
    QItemSelection chosen;
    for (const char* rel : {"docs/report-2024.txt", "music/report.mp3", "docs/report-x.txt"})
      chosen.select(c->model()->index(rowOf(rel), 0), c->model()->index(rowOf(rel), ResultsModel::columnCount_ - 1));
    QItemSelectionModel& selection = *w->table->selectionModel();
    selection.select(chosen, QItemSelectionModel::ClearAndSelect);
    selection.setCurrentIndex(c->model()->index(rowOf("music/report.mp3"), 0), QItemSelectionModel::NoUpdate);
    QCOMPARE(c->selectedRows().size(), size_t(3));

    // A better match comes first, one selected file goes.
    close(open(best.c_str(), O_CREAT | O_WRONLY, 0644));
    unlink(extra.c_str());
    in = false;
    svc.refreshPaths({best, extra}, [&] { in = true; });
    QTRY_VERIFY(in);
    QSignalSpy applied(c.get(), &SearchWindowController::answerApplied);
    c->fireReindexForTesting();
    QVERIFY(applied.wait(10000));
    QCOMPARE(c->rows().front().path, best);
    std::vector<std::string> kept;
    for (const auto& r : c->selectedRows()) kept.push_back(r.path);
    std::sort(kept.begin(), kept.end());
    QCOMPARE(kept, (std::vector<std::string>{tree->path("docs/report-2024.txt"), tree->path("music/report.mp3")}));
    QCOMPARE(w->table->currentIndex().row(), rowOf("music/report.mp3"));

    unlink(best.c_str());
    in = false;
    svc.refreshPaths({best}, [&] { in = true; });
    QTRY_VERIFY(in);
  }

  // With no input the window writes and redraws nothing: an automatic
  // re-search does not record its query again, and iCloud answers that
  // say "not in the cloud" reload no rows.
  void idleResearchWritesAndRedrawsNothing() {
    search(QStringLiteral("report"));
    clock.advance(std::chrono::milliseconds(1500));
    QCOMPARE(QueryLists().recentQueries(), std::vector<std::string>{"report"});
    QueryLists().clearRecent();

    QSignalSpy redrawn(c->model(), &QAbstractItemModel::dataChanged);
    QSignalSpy applied(c.get(), &SearchWindowController::answerApplied);
    c->fireReindexForTesting();
    QVERIFY(applied.wait(10000));
    // What the answer left for the main thread, and a due recording, run.
    bool drained = false;
    platform::runOnMain([&] { drained = true; });
    QTRY_VERIFY(drained);
    QCoreApplication::processEvents();
    clock.advance(std::chrono::milliseconds(1500));
    QVERIFY(QueryLists().recentQueries().empty());
    QCOMPARE(redrawn.count(), 0);
  }

  // No text holds the window: the search runs on the service's queue and
  // its answer comes.
  void hostileTextNeverHoldsTheWindow_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("10,000 characters") << QString(10000, u'я');
    QTest::newRow("10,000 words") << QStringLiteral("ab ").repeated(3333);
    QTest::newRow("runaway expression") << QStringLiteral("/(a+)+$/");
    QTest::newRow("lone surrogate and controls") << QString(QChar(0xD800)) + QStringLiteral("\x01\t\u200Bx");
  }
  void hostileTextNeverHoldsTheWindow() {
    QFETCH(QString, text);
    QSignalSpy applied(c.get(), &SearchWindowController::answerApplied);
    w->searchField->setText(text);
    // How long such a search may take is the search benchmark's
    // hostile_max_ms; here: it is answered, and the window goes on.
    c->runSearch(true);
    QVERIFY(applied.count() == 1 || applied.wait(30000));
    search(QStringLiteral("report"));
    QVERIFY(!c->rows().empty());
  }

  // A click in the sidebar searches with the sidebar's new choice.
  void sidebarClickSearches() {
    search(QStringLiteral("report"));
    QSignalSpy sent(c.get(), &SearchWindowController::searchSent);
    QSignalSpy applied(c.get(), &SearchWindowController::answerApplied);
    QVERIFY(w->sidebar->clickRow(QStringLiteral("Аудио")));
    QCOMPARE(sent.count(), 1);
    QVERIFY(applied.wait(10000));
    QCOMPARE(names(c->rows()), std::vector<std::string>{"report.mp3"});
    QCOMPARE(w->sidebar->state().kind, std::optional<FileKind>(FileKind::audio));
  }

  // Down moves into the list, Escape clears the field and then hides.
  void fieldKeys() {
    search(QStringLiteral("report"));
    w->table->selectOnly(1, false);
    w->searchField->setFocus();
    QTest::keyClick(w->searchField, Qt::Key_Down);
    QCOMPARE(w->table->selectedRow(), 1);
    QVERIFY(w->table->hasFocus());

    w->searchField->setFocus();
    QTest::keyClick(w->searchField, Qt::Key_Escape);
    QCOMPARE(w->searchField->text(), QString());
    QVERIFY(w->isVisible());
    QTest::keyClick(w->searchField, Qt::Key_Escape);
    QVERIFY(!w->isVisible());
  }

  // Queries enter the list once they stood long enough; one letter never
  // does; a repeated query moves to the front; twelve are kept.
  void recentQueries() {
    using std::chrono::milliseconds;
    auto record = [&](const QString& q) {
      c->rememberQuery(q);
      clock.advance(milliseconds(1500));
    };
    record(QStringLiteral("a"));
    QVERIFY(QueryLists().recentQueries().empty());
    // Not before it stood 1.5 s.
    c->rememberQuery(QStringLiteral(" ab\t"));
    clock.advance(milliseconds(1499));
    QVERIFY(QueryLists().recentQueries().empty());
    clock.advance(milliseconds(1));
    record(QStringLiteral("cd"));
    record(QStringLiteral("ab"));
    QCOMPARE(QueryLists().recentQueries(), (std::vector<std::string>{"ab", "cd"}));
    // A shorter text typed within the delay leaves the longer one recorded.
    c->rememberQuery(QStringLiteral("xyz"));
    c->rememberQuery(QStringLiteral("x"));
    clock.advance(milliseconds(1500));
    QCOMPARE(QueryLists().recentQueries().front(), std::string("xyz"));
    for (int i = 0; i < 13; ++i) record(QStringLiteral("q%1").arg(i));
    const auto list = QueryLists().recentQueries();
    QCOMPARE(list.size(), size_t(12));
    QCOMPARE(list.front(), std::string("q12"));
  }
};

QTEST_MAIN(SearchRoadTest)
#include "SearchRoad_test.moc"
