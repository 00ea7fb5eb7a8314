// A folder filter is never invisible: a folder handed over from outside (or
// typed as a path) shows as a chosen row of the sidebar and in the filter
// bar, and a click on that row clears it. A query handed over later (a
// "vantrel:" link) searches without the folder an earlier hand-over set; a
// folder the user chose stays.
#include <QTest>

#include "gui/GuiTest.h"
#include "gui/WindowFixture.h"
#include "window/SidebarRow.h"
#include "window/SidebarView.h"

namespace {

std::set<std::string> folders(const SearchWindowController& c) {
  std::set<std::string> out;
  for (const ResultRow& r : c.rows()) out.insert(r.folder());
  return out;
}

const SidebarView::Item* chosenFolderRow(const SidebarView& sidebar) {
  for (const auto& item : sidebar.items())
    if (!item.isHeader() && item.title.startsWith(QStringLiteral("Папка «"))) return &item;
  return nullptr;
}

}  // namespace

class FolderFilterTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { GuiTest::initEnvironment(); }
  void init() { GuiTest::resetSettings(); }

  void handedOverFolderIsShownAndCleared() {
    WindowFixture f({"Клиенты/проект/отчёт.txt", "other/отчёт.txt"}, "отчёт");
    SearchWindow& w = *f.c.window();
    SidebarView& sidebar = *w.sidebar;
    const std::string clients = f.path("Клиенты");

    f.c.searchInFolder(clients);
    QTRY_COMPARE(folders(f.c), (std::set<std::string>{f.path("Клиенты/проект")}));
    const SidebarView::Item* row = chosenFolderRow(sidebar);
    QVERIFY(row);
    QCOMPARE(row->title, QStringLiteral("Папка «Клиенты»"));
    QVERIFY(row->selected);
    QCOMPARE(row->toolTip, QString::fromStdString(clients));
    QCOMPARE(w.filterSummaryLabel->text(), QStringLiteral("Фильтры: папка «Клиенты»"));

    // Its row clears it, and the search runs everywhere again.
    QVERIFY(sidebar.clickRow(QStringLiteral("Папка «Клиенты»")));
    QVERIFY(!sidebar.state().pathPrefix);
    QVERIFY(!chosenFolderRow(sidebar));
    QTRY_COMPARE(folders(f.c), (std::set<std::string>{f.path("Клиенты/проект"), f.path("other")}));

    // A link after a hand-over starts without the folder.
    f.c.searchInFolder(clients);
    QTRY_COMPARE(folders(f.c).size(), size_t(1));
    f.c.applyExternalQuery(QStringLiteral("отчёт"));
    QVERIFY(!sidebar.state().isActive());
    QVERIFY(!chosenFolderRow(sidebar));
    QCOMPARE(w.filterSummaryLabel->text(), QStringLiteral("Фильтры: не выбраны"));
    QTRY_COMPARE(folders(f.c).size(), size_t(2));

    // A folder typed as a path is shown the same way, and a link leaves a
    // folder the user chose alone.
    w.searchField->setText(QString::fromStdString(clients));
    f.search();
    QVERIFY(chosenFolderRow(sidebar));
    f.c.applyExternalQuery(QStringLiteral("отчёт"));
    QCOMPARE(sidebar.state().pathPrefix, std::optional<std::string>(clients));
    QVERIFY(chosenFolderRow(sidebar));
  }
};

QTEST_MAIN(FolderFilterTest)
#include "FolderFilter_test.moc"
