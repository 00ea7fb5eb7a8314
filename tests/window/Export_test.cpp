// Taking the results elsewhere: the duplicates view (cut to 500 rows, kept
// when the index changes, ended by the user's next search), the CSV export
// through its dialog, and dragging rows out.
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

#include <fstream>

#include "gui/GuiTest.h"
#include "gui/WindowFixture.h"
#include "platform/FileUri.h"
#include "service/IndexController.h"
#include "support/TempDir.h"
#include "ui/MessageDialog.h"
#include "window/SearchWindow.h"

namespace {

const char* const kCopies[] = {"a", "b", "c", "d", "e", "f", "g"};

// 100 names, each in seven folders with the same size: 700 duplicates in
// 100 groups; and two files of their own.
std::vector<std::string> duplicateTree() {
  std::vector<std::string> files = {"single.txt", "other.log"};
  for (int i = 0; i < 100; ++i)
    for (const char* folder : kCopies) files.push_back(std::string(folder) + "/dup" + std::to_string(i) + ".bin");
  return files;
}

}  // namespace

class ExportTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { GuiTest::initEnvironment(); }
  void init() { GuiTest::resetSettings(); }

  void duplicatesStayUntilTheUserSearches() {
    WindowFixture f(duplicateTree(), "single");
    QSignalSpy shown(&f.c, &SearchWindowController::duplicatesApplied);
    f.c.showDuplicates();
    // An index change while the list is on its way: asked for again before
    // the first list came, the second keeps the first one's selection.
    f.c.road().reindexDelay = 0;
    f.c.reindexFinished();
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 2, 10000);
    f.c.road().reindexDelay = 0.05;
    QCOMPARE(f.c.rows().size(), size_t(500));
    QCOMPARE(f.c.searchNote(), std::optional<std::string>("Дубликаты по имени и размеру: файлов — 700, групп — 100"));
    QCOMPARE(f.c.window()->table->selectedRowIndexes(), QList<int>{0});
    QCOMPARE(f.c.window()->searchField->text(), QStringLiteral("single"));

    // An index change asks for the duplicates again; the selected file stays
    // selected.
    f.select({"a/dup7.bin"});
    QVERIFY(mkdir(f.path("h").c_str(), 0755) == 0);
    std::ofstream(f.path("h/dup7.bin")) << "x";
    f.tree.service().refreshPaths({f.path("h"), f.path("h/dup7.bin")});
    f.c.reindexFinished();
    QVERIFY(shown.wait(10000));
    QVERIFY(f.c.duplicatesShown());
    QCOMPARE(f.c.searchNote(), std::optional<std::string>("Дубликаты по имени и размеру: файлов — 701, групп — 100"));
    QCOMPARE(f.c.rows().size(), size_t(500));
    QCOMPARE(f.c.selectedRows().size(), size_t(1));
    QCOMPARE(f.c.selectedRows()[0].path, f.path("a/dup7.bin"));

    // Asked for again on a machine too busy to finish in time: the list on
    // display stays as it is.
    f.tree.service().searchSeconds = 0;
    QSignalSpy kept(&f.c, &SearchWindowController::duplicatesKept);
    QTRY_VERIFY_WITH_TIMEOUT((f.c.reindexFinished(), kept.count() > 0), 10000);
    QCOMPARE(f.c.rows().size(), size_t(500));
    QCOMPARE(f.c.searchNote(), std::optional<std::string>("Дубликаты по имени и размеру: файлов — 701, групп — 100"));
    QCOMPARE(f.c.selectedRows()[0].path, f.path("a/dup7.bin"));
    f.tree.service().searchSeconds = 2;

    // The user's search ends the list; the next index change searches.
    f.c.window()->searchField->setText("other");
    f.search();
    QVERIFY(!f.c.duplicatesShown());
    QSignalSpy searched(&f.c, &SearchWindowController::searchSent);
    QTRY_VERIFY_WITH_TIMEOUT((f.c.reindexFinished(), searched.count() > 0), 10000);
    QCOMPARE(f.c.rows().size(), size_t(1));
    QCOMPARE(shown.count(), 3);
  }

  // The empty state follows the list on display: a search that found
  // nothing gives way to the duplicates, and an index without duplicates
  // shows an empty list as found nothing.
  void emptyStateFollowsTheDuplicates_data() {
    QTest::addColumn<bool>("withDuplicates");
    QTest::newRow("duplicates") << true;
    QTest::newRow("none") << false;
  }
  void emptyStateFollowsTheDuplicates() {
    QFETCH(bool, withDuplicates);
    WindowFixture f(withDuplicates ? std::vector<std::string>{"a/x.bin", "b/x.bin"} : std::vector<std::string>{"x.bin"},
                    "nothing-like-this");
    SearchWindow& w = *f.c.window();
    QVERIFY(f.c.rows().empty());
    QVERIFY(w.emptyLabel->isVisibleTo(&w));
    QSignalSpy shown(&f.c, &SearchWindowController::duplicatesApplied);
    f.c.showDuplicates();
    QVERIFY(shown.wait(10000));
    QCOMPARE(f.c.rows().size(), size_t(withDuplicates ? 2 : 0));
    QCOMPARE(w.emptyLabel->isVisibleTo(&w), !withDuplicates);
    QCOMPARE(w.emptyIcon->isVisibleTo(&w), !withDuplicates);
    if (!withDuplicates)
      QCOMPARE(w.emptyLabel->text(), QStringLiteral("Ничего не найдено. Проверьте фильтры и раскладку клавиатуры."));
  }

  void exportToCsv() {
    WindowFixture f({"a b.txt", "quo\"te.txt", "folder.txt/"}, "");
    // Nothing to export: no dialog.
    f.c.exportResultsCSV();
    QVERIFY(f.dialog<MessageDialog>());
    QCOMPARE(f.dialog<MessageDialog>()->message(), QStringLiteral("Нечего выгружать"));
    QCOMPARE(f.dialog<MessageDialog>()->informativeText(), QStringLiteral("Сначала найдите файлы — список пуст."));
    f.dialog<MessageDialog>()->answer(0);

    f.c.window()->searchField->setText("txt");
    f.search();
    QCOMPARE(f.c.rows().size(), size_t(3));
    TempDir out;
    f.c.exportResultsCSV();
    auto* dialog = f.dialog<QFileDialog>();
    QVERIFY(dialog);
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(dialog->nameFilters(), QStringList({"CSV (*.csv)"}));
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
    const QString suggested = dialog->selectedFiles().value(0).section(u'/', -1);
    QVERIFY2(QRegularExpression(QStringLiteral("^Поиск \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d\\.csv$")).match(suggested).hasMatch(),
             qPrintable(suggested));
    QSignalSpy finished(&f.c, &SearchWindowController::exportFinished);
    dialog->selectFile(QString::fromStdString(out / "list.csv"));
    static_cast<QDialog*>(dialog)->accept();
    QVERIFY(finished.wait(10000));
    const std::string text = readFile(out / "list.csv");
    QVERIFY(text.starts_with("Имя;Папка;Размер;Изменён;Тип\n"));
    QCOMPARE(std::count(text.begin(), text.end(), '\n'), 4);
    QVERIFY(text.find("\"quo\"\"te.txt\"") != std::string::npos);
    QCOMPARE(f.c.actionHint(), QStringLiteral("Выгружено строк: 3"));
    struct stat st {};
    QVERIFY(stat((out / "list.csv").c_str(), &st) == 0);
    const mode_t mask = umask(0);
    umask(mask);
    QCOMPARE(st.st_mode & 0777, 0666 & ~mask);

    // A place that cannot be written: the alert, the old file untouched.
    out.write("blocker", "old");
    f.c.exportResultsCSV();
    dialog = f.dialog<QFileDialog>();
    QVERIFY(dialog);
    dialog->selectFile(QString::fromStdString(out / "blocker/list.csv"));
    static_cast<QDialog*>(dialog)->accept();
    QVERIFY(finished.wait(10000));
    QVERIFY(f.dialog<MessageDialog>());
    QCOMPARE(f.dialog<MessageDialog>()->message(), QStringLiteral("Не удалось сохранить"));
    QVERIFY(!f.dialog<MessageDialog>()->informativeText().isEmpty());
    QCOMPARE(readFile(out / "blocker"), std::string("old"));
  }

  // A drag of rows carries one file URI per row, as a copy.
  void dragCarriesFileUris() {
    WindowFixture f({"a b.txt", "bad\xff.txt", "c.txt"}, "txt");
    ResultsModel& m = *f.c.model();
    QCOMPARE(m.supportedDragActions(), Qt::DropActions(Qt::CopyAction));
    QVERIFY(m.flags(m.index(0, 0)) & Qt::ItemIsDragEnabled);
    QModelIndexList cells;
    for (int r = 0; r < 3; ++r)
      for (int col = 0; col < 2; ++col) cells << m.index(r, col);
    std::unique_ptr<QMimeData> data(m.mimeData(cells));
    QVERIFY(data);
    QCOMPARE(data->formats(), QStringList({"text/uri-list"}));
    std::string want;
    for (const auto& r : f.c.rows()) want += platform::fileUri(r.path) + "\r\n";
    QCOMPARE(data->data("text/uri-list").toStdString(), want);
    QCOMPARE(m.mimeData({}), nullptr);
  }
};

QTEST_MAIN(ExportTest)
#include "Export_test.moc"
