// The road from typing to rows: debounce, stale answers, kept selection, a
// typed path as folder filter, the recently opened files, the re-search
// after index changes and the recent-query list.
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "gui/GuiTest.h"
#include "platform/Defaults.h"
#include "service/Frecency.h"
#include "service/IndexController.h"
#include "window/ElidedLabel.h"
#include "window/ResultsModel.h"
#include "window/ResultsTable.h"
#include "window/SearchField.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"
#include "window/SidebarView.h"
#include "window/actions/QueryLists.h"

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
  std::unique_ptr<SearchWindowController> c;
  SearchWindow* w = nullptr;

  // Types into the field as a user does, then waits for the answer to the
  // whole text.
  void search(const QString& text) {
    QSignalSpy applied(c.get(), &SearchWindowController::answerApplied);
    w->searchField->clear();
    QTest::keyClicks(w->searchField, text);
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
    c = std::make_unique<SearchWindowController>();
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
    QTest::addColumn<int>("minimumMs");
    QTest::newRow("word") << "rep" << 15;
    QTest::newRow("slash") << "docs/" << 330;
    QTest::newRow("glob") << "re*" << 330;
    QTest::newRow("tag") << "tag:red" << 330;
    QTest::newRow("TAG is a word") << "TAG:red" << 15;
  }
  void typingRunsOneDebouncedSearch() {
    QFETCH(QString, text);
    QFETCH(int, minimumMs);
    QSignalSpy sent(c.get(), &SearchWindowController::searchSent);
    QElapsedTimer sinceLastKey;
    QTest::keyClicks(w->searchField, text);
    sinceLastKey.start();
    QVERIFY(sent.wait(10000));
    // The timer may fire a little early (coarse timers), never much.
    QVERIFY2(sinceLastKey.elapsed() >= minimumMs, qPrintable(QString::number(sinceLastKey.elapsed())));
    QTest::qWait(400);
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.at(0).at(1).toString(), text);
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

  // Signals within the delay push the re-search back; one re-search runs;
  // signals within the delay after it are dropped.
  void indexChangesLeadToOneResearch() {
    search(QStringLiteral("report"));
    QSignalSpy started(c.get(), &SearchWindowController::searchStarted);
    QElapsedTimer sinceLast;
    for (int i = 0; i < 3; ++i) {
      c->reindexFinished();
      sinceLast.start();
      QTest::qWait(300);
    }
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 10000);
    QVERIFY2(sinceLast.elapsed() >= 1900, qPrintable(QString::number(sinceLast.elapsed())));
    c->reindexFinished();
    QTest::qWait(2300);
    QCOMPARE(started.count(), 1);
  }

  // Changes that never stop still lead to a re-search: the postponement is
  // capped at a few delays after the first change.
  void endlessChangesStillResearch() {
    search(QStringLiteral("report"));
    c->reindexDelay = 0.3;
    QSignalSpy started(c.get(), &SearchWindowController::searchStarted);
    QElapsedTimer clock;
    clock.start();
    while (started.count() == 0 && clock.elapsed() < 10000) {
      c->reindexFinished();
      QTest::qWait(100);
    }
    QCOMPARE(started.count(), 1);
    QVERIFY2(clock.elapsed() >= 800, qPrintable(QString::number(clock.elapsed())));
    c->reindexDelay = 2.0;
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
    QElapsedTimer held;
    held.start();
    c->runSearch(true);
    QVERIFY2(held.elapsed() < 2000, qPrintable(QString::number(held.elapsed())));
    QVERIFY(applied.count() == 1 || applied.wait(30000));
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
    c->recentQueryDelay = 0.05;
    auto record = [&](const QString& q) {
      c->rememberQuery(q);
      QTest::qWait(150);
    };
    record(QStringLiteral("a"));
    QVERIFY(QueryLists().recentQueries().empty());
    record(QStringLiteral(" ab\t"));
    record(QStringLiteral("cd"));
    record(QStringLiteral("ab"));
    QCOMPARE(QueryLists().recentQueries(), (std::vector<std::string>{"ab", "cd"}));
    // A shorter text typed within the delay leaves the longer one recorded.
    c->rememberQuery(QStringLiteral("xyz"));
    c->rememberQuery(QStringLiteral("x"));
    QTest::qWait(150);
    QCOMPARE(QueryLists().recentQueries().front(), std::string("xyz"));
    for (int i = 0; i < 13; ++i) record(QStringLiteral("q%1").arg(i));
    const auto list = QueryLists().recentQueries();
    QCOMPARE(list.size(), size_t(12));
    QCOMPARE(list.front(), std::string("q12"));
  }
};

QTEST_MAIN(SearchRoadTest)
#include "SearchRoad_test.moc"
