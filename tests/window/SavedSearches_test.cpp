// Saved searches and recent queries from the window's side: saving under a
// free name with the sidebar's choice (never its folder), putting a saved
// search or a recent query back, and clearing.
#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

#include "gui/GuiTest.h"
#include "gui/WindowFixture.h"
#include "platform/Defaults.h"
#include "window/SidebarView.h"

class SavedSearchesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { GuiTest::initEnvironment(); }
  void init() { GuiTest::resetSettings(); }

  void savingNamesAndFilters() {
    WindowFixture f({"Docs/report.pdf", "Docs/notes.txt", "other.pdf"}, "  ");
    f.c.saveCurrentSearch();
    QVERIFY(f.c.savedSearches().empty());

    FilterState state;
    state.pathPrefix = f.path("Docs");
    state.kind = FileKind::pdf;
    state.sizeBucket = 0;
    f.c.window()->sidebar->setState(state);
    f.c.window()->searchField->setText("\treport ");
    for (int i = 0; i < 3; ++i) f.c.saveCurrentSearch();
    const auto saved = f.c.savedSearches();
    QCOMPARE(saved.size(), size_t(3));
    QCOMPARE(saved[0].name, std::string("report"));
    QCOMPARE(saved[2].name, std::string("report (3)"));
    QCOMPARE(saved[2].query, std::string("report"));
    QCOMPARE(saved[2].kind, std::optional<std::string>("pdf"));
    QCOMPARE(saved[2].sizeBucket, std::optional<int>(0));
    QVERIFY(!saved[2].volumeIndex && !saved[2].dateBucket);
    QCOMPARE(f.c.actionHint(), QStringLiteral("Поиск сохранён: report (3)"));

    // Put back: the text and the kind, the folder gone, the window shown.
    f.c.window()->sidebar->setState(FilterState{.pathPrefix = f.path("Docs")});
    f.c.window()->searchField->setText("notes");
    f.c.window()->hide();
    QSignalSpy started(&f.c, &SearchWindowController::searchStarted);
    QSignalSpy applied(&f.c, &SearchWindowController::answerApplied);
    f.c.applySavedSearch(saved[1]);
    // Searched, then searched again as the window is shown.
    QCOMPARE(started.count(), 2);
    QVERIFY(f.c.window()->isVisible());
    QCOMPARE(f.c.window()->searchField->text(), QStringLiteral("report"));
    const FilterState now = f.c.window()->sidebar->state();
    QVERIFY(!now.pathPrefix);
    QCOMPARE(now.kind, std::optional<FileKind>(FileKind::pdf));
    QVERIFY(applied.count() > 0 || applied.wait(10000));
    QCOMPARE(f.c.rows().size(), size_t(1));

    f.c.clearSavedSearches();
    QVERIFY(f.c.savedSearches().empty());
    QCOMPARE(f.c.actionHint(), QStringLiteral("Сохранённые поиски удалены"));
  }

  // A recent query comes back into the field and is searched; the
  // sidebar keeps its choice.
  void recentQueries() {
    WindowFixture f({"a/report.pdf", "b/report.pdf", "notes.txt"}, "");
    platform::Defaults::shared().set("recentQueries", nlohmann::json::array({"notes", "report"}));
    QCOMPARE(f.c.recentQueries(), (std::vector<std::string>{"notes", "report"}));
    f.c.window()->sidebar->setState(FilterState{.pathPrefix = f.path("a")});
    f.c.window()->hide();
    QSignalSpy applied(&f.c, &SearchWindowController::answerApplied);
    f.c.applyRecent(QStringLiteral("report"));
    QVERIFY(f.c.window()->isVisible());
    QVERIFY(applied.count() > 0 || applied.wait(10000));
    QCOMPARE(f.c.window()->sidebar->state().pathPrefix, std::optional<std::string>(f.path("a")));
    QCOMPARE(f.c.rows().size(), size_t(1));
    f.c.clearRecent();
    QVERIFY(f.c.recentQueries().empty());
  }
};

QTEST_MAIN(SavedSearchesTest)
#include "SavedSearches_test.moc"
