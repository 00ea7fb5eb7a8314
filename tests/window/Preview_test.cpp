// The preview panel: opened with Space on the selection, it serves the
// selected rows as its items, steps through them and closes with Space; it
// shows texts literally, pictures, the facts of other files, and "Просмотр
// недоступен" for what cannot be read.
#include <sys/stat.h>

#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <fstream>

#include "gui/GuiTest.h"
#include "window/PreviewPanel.h"
#include "window/ResultsModel.h"
#include "window/ResultsTable.h"
#include "window/SearchField.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"

namespace {

const char* const kHtml = "<b>bold</b> <img src=x> &amp;\nline two\n";

}  // namespace

class PreviewTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TestService> tree;
  std::unique_ptr<SearchWindowController> c;
  SearchWindow* w = nullptr;

  int rowOf(const std::string& name) {
    for (size_t i = 0; i < c->rows().size(); ++i)
      if (c->rows()[i].name == name) return static_cast<int>(i);
    return -1;
  }
  void select(const std::vector<std::string>& names) {
    w->table->clearSelection();
    for (const auto& n : names) {
      const int r = rowOf(n);
      QVERIFY(r >= 0);
      w->table->selectionModel()->select(c->model()->index(r, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
  // Shows the item at the index and waits until its content is on display.
  PreviewPanel::Content contentOf(const std::string& name) {
    select({name});
    c->togglePreview();
    PreviewPanel* panel = PreviewPanel::existing();
    if (!panel) return PreviewPanel::Content::none;
    QTest::qWaitFor([&] { return panel->content() != PreviewPanel::Content::loading; }, 10000);
    const auto content = panel->content();
    panel->close();
    return content;
  }

 private slots:
  void initTestCase() {
    GuiTest::initEnvironment();
    tree = std::make_unique<TestService>(
        std::vector<std::string>{"pv-a.txt", "pv-b.png", "pv-c.bin", "pv-d.png", "pv-e/"});
    std::ofstream(tree->path("pv-a.txt")) << kHtml;
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::green);
    QVERIFY(image.save(QString::fromStdString(tree->path("pv-b.png"))));
    std::ofstream(tree->path("pv-c.bin"), std::ios::binary) << std::string("\0\1\2\3\xff", 5);
    QCOMPARE(::unlink(tree->path("pv-d.png").c_str()), 0);
    QCOMPARE(mkfifo(tree->path("pv-d.png").c_str(), 0600), 0);
    tree->install();
    c = std::make_unique<SearchWindowController>(tree->service());
    w = c->window();
    w->show();
    QSignalSpy applied(c.get(), &SearchWindowController::answerApplied);
    w->searchField->setText(QStringLiteral("pv-"));
    c->runSearch(true);
    QVERIFY(applied.wait(10000));
    QCOMPARE(c->rows().size(), size_t(5));
  }
  void cleanupTestCase() {
    c.reset();
    tree.reset();
  }

  // Nothing selected: one item, which is nothing, and Space opens nothing.
  void nothingSelected() {
    w->table->clearSelection();
    QCOMPARE(c->numberOfPreviewItems(), 1);
    QVERIFY(!c->previewItem(0));
    c->togglePreview();
    QVERIFY(!PreviewPanel::isShownNow());
  }

  // Three selected rows: the panel opens on the first of three items, Right
  // steps to the second, Space closes it, and toggling twice opens and
  // closes it again.
  void threeItems() {
    select({"pv-c.bin", "pv-a.txt", "pv-b.png"});
    std::vector<std::string> selected;
    for (const auto& r : c->selectedRows()) selected.push_back(r.name);
    QCOMPARE(selected.size(), size_t(3));
    QCOMPARE(c->numberOfPreviewItems(), 3);
    QCOMPARE(c->previewItem(1)->name, selected[1]);
    QVERIFY(!c->previewItem(3));

    c->togglePreview();
    PreviewPanel* panel = PreviewPanel::existing();
    QVERIFY(panel && PreviewPanel::isShownNow());
    QCOMPARE(panel->itemCount(), 3);
    QCOMPARE(panel->currentIndex(), 0);
    QCOMPARE(panel->currentItem()->name, selected[0]);
    QTest::keyClick(panel, Qt::Key_Right);
    QCOMPARE(panel->currentItem()->name, selected[1]);
    QTest::keyClick(panel, Qt::Key_Right);
    QTest::keyClick(panel, Qt::Key_Right);
    QCOMPARE(panel->currentIndex(), 2);
    QTest::keyClick(panel, Qt::Key_Left);
    QCOMPARE(panel->currentIndex(), 1);
    QTest::keyClick(panel, Qt::Key_Space);
    QVERIFY(!PreviewPanel::isShownNow());

    c->togglePreview();
    QVERIFY(PreviewPanel::isShownNow());
    QCOMPARE(panel->currentIndex(), 0);
    QTest::keyClick(w->table, Qt::Key_Space);  // Space in the list toggles too
    QVERIFY(!PreviewPanel::isShownNow());
    QCOMPARE(PreviewPanel::existing(), panel);  // made once, kept

    // Hiding the search window takes the panel with it.
    c->togglePreview();
    QVERIFY(PreviewPanel::isShownNow());
    w->hide();
    QVERIFY(!PreviewPanel::isShownNow());
    w->show();
  }

  // What each kind of file shows; a text holding HTML shows it as typed.
  void contents() {
    QCOMPARE(contentOf("pv-a.txt"), PreviewPanel::Content::text);
    select({"pv-a.txt"});
    c->togglePreview();
    PreviewPanel* panel = PreviewPanel::existing();
    QTRY_COMPARE_WITH_TIMEOUT(panel->content(), PreviewPanel::Content::text, 10000);
    QCOMPARE(panel->textShown(), QString::fromUtf8(kHtml));
    panel->close();

    QCOMPARE(contentOf("pv-b.png"), PreviewPanel::Content::image);
    QCOMPARE(contentOf("pv-c.bin"), PreviewPanel::Content::facts);
    QCOMPARE(contentOf("pv-e"), PreviewPanel::Content::facts);
    QCOMPARE(contentOf("pv-d.png"), PreviewPanel::Content::unavailable);
    QVERIFY(panel->findChild<QLabel*>(QStringLiteral("previewUnavailable")));
    QCOMPARE(panel->findChild<QLabel*>(QStringLiteral("previewName"))->textFormat(), Qt::PlainText);
  }
};

QTEST_MAIN(PreviewTest)
#include "Preview_test.moc"
