// The window's file operations: the progress dialog and its cancel button,
// the folder choice, the trash question, the rename and batch-rename dialogs,
// undo (also of a move between disks, on the worker), the problems dialog
// and the texts of the outcome.
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "actions/FileActions.h"
#include "gui/GuiTest.h"
#include "gui/WindowFixture.h"
#include "service/IndexController.h"
#include "support/FsHelpers.h"
#include "support/TempDir.h"
#include "ui/MessageDialog.h"
#include "window/ElidedLabel.h"
#include "window/RenameDialog.h"
#include "window/ResultsModel.h"
#include "window/ResultsTable.h"
#include "window/SearchField.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"

namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

QString q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The window over a tree, and the folder dialog answered.
struct Fixture : WindowFixture {
  using WindowFixture::WindowFixture;
  // Answers the folder dialog that move and copy open.
  void chooseFolder(const std::string& folder, const QString& acceptLabel, const QString& title) {
    QTRY_VERIFY(dialog<QFileDialog>());
    QFileDialog* d = dialog<QFileDialog>();
    QCOMPARE(d->labelText(QFileDialog::Accept), acceptLabel);
    QCOMPARE(d->windowTitle(), title);
    QCOMPARE(d->fileMode(), QFileDialog::Directory);
    d->setDirectory(q(folder));
    static_cast<QDialog*>(d)->accept();
  }
};

// Holds every creation of the watched names (rename targets, copies) on the
// worker until opened, and tells where it was reached.
class Gate {
 public:
  explicit Gate(std::set<std::string> names) : names_(std::move(names)) {
    fstest::seams().beforeCreate = [this](int, const std::string& name) {
      std::unique_lock lk(mu_);
      threads_.insert(std::this_thread::get_id());
      if (!names_.count(name)) return;
      reached_.insert(name);
      cv_.wait(lk, [&] { return open_; });
    };
  }
  ~Gate() {
    open();
    fstest::seams().beforeCreate = nullptr;
  }
  bool reached(const std::string& name) {
    std::lock_guard lk(mu_);
    return reached_.count(name) > 0;
  }
  void open() {
    std::lock_guard lk(mu_);
    open_ = true;
    cv_.notify_all();
  }
  // Every thread that created a name.
  std::set<std::thread::id> threads() {
    std::lock_guard lk(mu_);
    return threads_;
  }

 private:
  std::set<std::string> names_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
  std::set<std::string> reached_;
  std::set<std::thread::id> threads_;
};

}  // namespace

class FileOpsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    GuiTest::initEnvironment();
    // Rows in name order, so a numbering is known beforehand.
    qputenv("VNT_SORT", "name");
  }
  void init() { GuiTest::resetSettings(); }

  // From four items on a dialog shows the progress, from "Обработано 0 из 4
  // — 0%" up to "3 из 4 — 75%"; with fewer there is none.
  void progressSheetFromFourItems_data() {
    QTest::addColumn<int>("count");
    QTest::newRow("three") << 3;
    QTest::newRow("four") << 4;
  }
  void progressSheetFromFourItems() {
    QFETCH(int, count);
    std::vector<std::string> files{"dst/"};
    std::set<std::string> names;
    for (int i = 1; i <= count; ++i) {
      files.push_back("item" + std::to_string(i) + ".txt");
      names.insert(files.back());
    }
    Fixture f(files, "item");
    f.select(names);
    f.c.moveSelected();
    QSignalSpy finished(&f.c, &SearchWindowController::fileActionFinished);
    f.chooseFolder(f.path("dst"), "Переместить", "Выберите папку, куда переместить.");

    QPointer<QDialog> dialog = f.c.currentDialog();
    QStringList lastText;
    if (count < 4) {
      QVERIFY(!dialog);
    } else {
      QVERIFY(dialog);
      QCOMPARE(dialog->windowTitle(), QStringLiteral("Перенос"));
      QLabel* label = dialog->findChild<QLabel*>();
      QCOMPARE(label->text(), QStringLiteral("Обработано 0 из 4 — 0%"));
      // The text the dialog holds when the batch has ended, as it goes.
      connect(dialog.data(), &QDialog::finished, this,
              [&, label = QPointer<QLabel>(label)] { lastText << (label ? label->text() : QString()); });
    }
    QVERIFY(finished.wait(30000));
    if (count >= 4) {
      QCOMPARE(lastText, QStringList{"Обработано 3 из 4 — 75%"});
      QTRY_VERIFY(!dialog || !dialog->isVisible());
    }
    QCOMPARE(f.hint(), QStringLiteral("Готово: %1").arg(count));
    for (const auto& n : names) {
      QVERIFY(!exists(f.path(n)));
      QVERIFY(exists(f.path("dst/" + n)));
    }
  }

  // "Отмена" stops the batch after the item it is busy with: "Останавливаю…",
  // the button disabled, Escape does not close the dialog; the hint counts
  // what was done. A batch running beside it is not stopped.
  void cancelStopsOnlyItsOwnBatch() {
    Fixture f({"dst/", "a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "x.log", "y.log", "z.log"}, "txt|log");
    Gate gate({"c.txt", "y копия.log"});

    f.select({"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"});
    f.c.moveSelected();
    f.chooseFolder(f.path("dst"), "Переместить", "Выберите папку, куда переместить.");
    QPointer<QDialog> dialog = f.c.currentDialog();
    QVERIFY(dialog);
    QTRY_VERIFY_WITH_TIMEOUT(gate.reached("c.txt"), 30000);

    // A second batch of three (no dialog), held at its second item.
    f.select({"x.log", "y.log", "z.log"});
    f.c.duplicateSelected();
    QTRY_VERIFY_WITH_TIMEOUT(gate.reached("y копия.log"), 30000);

    auto* cancel = dialog->findChild<QPushButton*>("cancelButton");
    QTest::mouseClick(cancel, Qt::LeftButton);
    QCOMPARE(dialog->findChild<QLabel*>()->text(), QStringLiteral("Останавливаю…"));
    QVERIFY(!cancel->isEnabled());
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(dialog->isVisible());

    QSignalSpy finished(&f.c, &SearchWindowController::fileActionFinished);
    gate.open();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 30000);
    QTRY_VERIFY(!dialog || !dialog->isVisible());
    // The move: a, b and the item it was busy with; d and e untouched.
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) QVERIFY(exists(f.path(std::string("dst/") + n)));
    for (const char* n : {"d.txt", "e.txt"}) QVERIFY(exists(f.path(n)));
    QVERIFY(!exists(f.path("dst/d.txt")));
    // The duplicates all made.
    for (const char* n : {"x копия.log", "y копия.log", "z копия.log"}) QVERIFY(exists(f.path(n)));
  }

  // The outcome's texts: items only skipped, a folder copied into itself,
  // an undo with a step that fails, nothing to undo.
  void outcomeTexts() {
    Fixture f({"dst/a.txt", "dst/b.txt", "a.txt", "b.txt", "Docs/sub/", "Docs/in.txt"}, "");
    f.c.window()->searchField->setText(QStringLiteral("a.txt|b.txt|Docs"));
    f.search();

    // Both names are taken in the folder: nothing moved, nothing overwritten.
    f.select({"a.txt", "b.txt"});
    f.waitForEnd([&] {
      f.c.moveSelected();
      f.chooseFolder(f.path("dst"), "Переместить", "Выберите папку, куда переместить.");
    });
    QCOMPARE(f.hint(), QStringLiteral("Готово: 0, пропущено: 2"));
    QVERIFY(!f.dialog<MessageDialog>());
    QCOMPARE(readFile(f.path("dst/a.txt")), "x");

    // A folder copied into its own subfolder is refused.
    f.select({"Docs"});
    f.waitForEnd([&] {
      f.c.copyToSelected();
      f.chooseFolder(f.path("Docs/sub"), "Копировать", "Выберите папку, куда копировать.");
    });
    auto* problems = f.dialog<MessageDialog>();
    QVERIFY(problems);
    QCOMPARE(problems->message(), QStringLiteral("Не всё получилось"));
    QCOMPARE(problems->informativeText(), QStringLiteral("Docs: папку нельзя положить внутрь неё самой"));
    QCOMPARE(fstest::names(f.path("Docs/sub")), std::set<std::string>{});
    problems->answer(0);
    QTRY_VERIFY(!f.dialog<MessageDialog>());

    // Undo: nothing yet; then an undo of which one step fails says both.
    f.waitForEnd([&] { f.c.undoLastAction(); });
    QCOMPARE(f.hint(), QStringLiteral("Отменять нечего"));
    f.select({"a.txt", "b.txt"});
    auto* batch = [&] {
      f.c.renameSelected();
      return f.dialog<MessageDialog>();
    }();
    QVERIFY(batch);
    batch->findChild<QComboBox*>()->setCurrentIndex(1);
    batch->findChild<QLineEdit*>("firstField")->setText("new_");
    f.waitForEnd([&] { batch->answer(0); });
    QCOMPARE(f.hint(), QStringLiteral("Готово: 2"));
    std::ofstream(f.path("a.txt")) << "newcomer";
    f.waitForEnd([&] { f.c.undoLastAction(); });
    QCOMPARE(f.hint(), QStringLiteral("Отменено: 1"));
    problems = f.dialog<MessageDialog>();
    QVERIFY(problems);
    QCOMPARE(problems->message(), QStringLiteral("Не удалось отменить"));
    QCOMPARE(problems->informativeText(), QStringLiteral("a.txt: имя снова занято"));
    QCOMPARE(readFile(f.path("a.txt")), "newcomer");
    QVERIFY(exists(f.path("new_a.txt")));
    QVERIFY(exists(f.path("b.txt")));
    QVERIFY(!f.c.canUndo());
  }

  // Once an operation's outcome is shown, the rows show it too: the search
  // after a rename, a trash or an undo waits until the index has taken in
  // what changed, also when the index is busy as the operation ends.
  void rowsShowWhatAnOperationDid() {
    Fixture f({"keep.txt", "old-name.txt", "gone.txt"}, ".txt");
    auto listed = [&](const std::string& rel) { return f.rowOf(rel) >= 0; };
    // Runs the step that ends an operation while the index's queue is held,
    // lets it go once the outcome is known, and waits until the operation
    // has ended and the answer of the newest search is on display.
    auto settle = [&](const std::function<void()>& step, const QString& hint) {
      std::promise<void> holding, release;
      std::thread busy([&] {
        f.tree.service().syncOnData([&] {
          holding.set_value();
          release.get_future().wait();
        });
      });
      holding.get_future().wait();
      QSignalSpy finished(&f.c, &SearchWindowController::fileActionFinished);
      QSignalSpy applied(&f.c, &SearchWindowController::answerApplied);
      f.c.showActionHint(QString());
      step();
      QTRY_COMPARE_WITH_TIMEOUT(f.hint(), hint, 30000);
      release.set_value();
      busy.join();
      QVERIFY(finished.count() > 0 || finished.wait(30000));
      QTRY_VERIFY_WITH_TIMEOUT(!applied.isEmpty() && applied.last().at(0).toLongLong() == f.c.searchToken(), 30000);
    };

    f.select({"old-name.txt"});
    f.c.renameSelected();
    auto* rename = qobject_cast<RenameDialog*>(f.c.currentDialog());
    QVERIFY(rename);
    rename->field()->setText(QStringLiteral("new-name"));
    settle([&] { rename->answer(0); }, QStringLiteral("Готово: 1"));
    QVERIFY(listed("new-name.txt"));
    QVERIFY(!listed("old-name.txt"));

    f.select({"gone.txt"});
    f.c.trashSelected();
    auto* question = f.dialog<MessageDialog>();
    QVERIFY(question);
    settle([&] { question->answer(0); }, QStringLiteral("Готово: 1"));
    QVERIFY(!exists(f.path("gone.txt")));
    QVERIFY(!listed("gone.txt"));

    settle([&] { f.c.undoLastAction(); }, QStringLiteral("Отменено: 1"));
    QVERIFY(exists(f.path("gone.txt")));
    QVERIFY(listed("gone.txt"));
    QVERIFY(listed("keep.txt"));
  }

  // The problems dialog: its title, the first 8 lines as plain text, "ОК".
  void problemsDialogShowsEightPlainLines() {
    Fixture f({"a.txt"}, "a");
    std::vector<std::string> lines;
    for (int i = 1; i <= 12; ++i) lines.push_back("<b>" + std::to_string(i) + "</b>.txt: нет доступа");
    f.c.presentProblems(QStringLiteral("Не всё получилось"), lines);
    auto* dialog = f.dialog<MessageDialog>();
    QVERIFY(dialog);
    QVERIFY(dialog->isModal());
    QCOMPARE(dialog->informativeText().split('\n').size(), 8);
    QVERIFY(dialog->informativeText().startsWith("<b>1</b>.txt: нет доступа\n<b>2</b>"));
    QVERIFY(dialog->informativeText().endsWith("<b>8</b>.txt: нет доступа"));
    for (QLabel* l : dialog->findChildren<QLabel*>())
      if (!l->text().isEmpty()) QCOMPARE(l->textFormat(), Qt::PlainText);
    QCOMPARE(dialog->buttonCount(), 1);
    QCOMPARE(dialog->button(0)->text(), QStringLiteral("ОК"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(!f.c.currentDialog());
  }

  // One row: the field holds the base, wholly selected; what is typed
  // becomes the name as the rename rule says; undo brings the old name back.
  void renameThroughTheDialog_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("result");  // empty: nothing renamed
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("problem");
    QTest::newRow("plain") << QByteArray("image.jpg") << "photo" << QByteArray("photo.jpg") << "Готово: 1" << "";
    QTest::newRow("same extension") << QByteArray("image.jpg") << "photo.JPG" << QByteArray("photo.JPG")
                                    << "Готово: 1" << "";
    QTest::newRow("other extension") << QByteArray("image.jpg") << "photo.png" << QByteArray("photo.png.jpg")
                                     << "Готово: 1" << "";
    QTest::newRow("blank") << QByteArray("image.jpg") << "   " << QByteArray() << ""
                           << "image.jpg: пустое имя";
    QTest::newRow("taken") << QByteArray("image.jpg") << "taken" << QByteArray() << ""
                           << "taken.jpg: такое имя уже занято";
    QTest::newRow("unchanged") << QByteArray("image.jpg") << "image" << QByteArray() << "" << "";
    // Bytes that are no UTF-8 stay as they were when left alone.
    QTest::newRow("raw bytes unchanged") << QByteArray("im\xFFge.jpg") << "" << QByteArray() << "" << "";
    QTest::newRow("raw bytes renamed") << QByteArray("im\xFFge.jpg") << "clean" << QByteArray("clean.jpg")
                                       << "Готово: 1" << "";
  }
  void renameThroughTheDialog() {
    QFETCH(QByteArray, name);
    QFETCH(QString, typed);
    QFETCH(QByteArray, result);
    QFETCH(QString, hint);
    QFETCH(QString, problem);
    const std::string original = name.toStdString();
    Fixture f({original, "taken.jpg"}, "ge.jpg");
    f.select({original});
    f.c.renameSelected();
    auto* dialog = f.dialog<MessageDialog>();
    QVERIFY(dialog);
    QCOMPARE(dialog->message(), QStringLiteral("Переименовать «") + q(original) + QStringLiteral("»"));
    QCOMPARE(dialog->informativeText(), QStringLiteral("Расширение останется прежним, если не указать другое."));
    QCOMPARE(dialog->button(0)->text(), QStringLiteral("Переименовать"));
    QCOMPARE(dialog->button(1)->text(), QStringLiteral("Отмена"));
    const QString before = f.hint();
    auto* field = dialog->findChild<QLineEdit*>("nameField");
    QCOMPARE(field->size(), QSize(340, 24));
    const QString base = q(original.substr(0, original.size() - 4));
    QTRY_COMPARE(field->selectedText(), base);
    if (!typed.isEmpty()) {
      QTest::keyClicks(field, typed);
      QCOMPARE(field->text(), typed);
    }
    f.waitForEnd([&] { QTest::keyClick(field, Qt::Key_Return); });

    QCOMPARE(f.hint(), hint.isEmpty() ? before : hint);
    auto* problems = f.dialog<MessageDialog>();
    QCOMPARE(problems ? problems->informativeText() : QString(), problem);
    QVERIFY(readFile(f.path("taken.jpg")) == "x");
    if (result.isEmpty()) {
      QVERIFY(exists(f.path(original)));
      QVERIFY(!f.c.canUndo());
      return;
    }
    QVERIFY(!exists(f.path(original)));
    QVERIFY(exists(f.path(result.toStdString())));
    QCOMPARE(f.c.lastActionTitle(), QStringLiteral("Переименование"));
    f.waitForEnd([&] { f.c.undoLastAction(); });
    QCOMPARE(f.hint(), QStringLiteral("Отменено: 1"));
    QVERIFY(exists(f.path(original)));
    QVERIFY(!exists(f.path(result.toStdString())));
  }

  // Several rows: the batch dialog's rule over the rows in table order, with
  // the progress dialog from four rows on; undo restores every name.
  void batchRenameThroughTheDialog_data() {
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QStringList>("result");  // in the table's order: by name, capitals first
    QTest::newRow("numbering") << 2 << "" << "" << QStringList{"Файл 01.txt", "Файл 02.jpg", "Файл 03.png", "Файл 04"};
    QTest::newRow("numbering from 10") << 2 << "" << "10"
                                       << QStringList{"Файл 10.txt", "Файл 11.jpg", "Файл 12.png", "Файл 13"};
    QTest::newRow("no number") << 2 << "Фото " << " 5"
                               << QStringList{"Фото 01.txt", "Фото 02.jpg", "Фото 03.png", "Фото 04"};
    QTest::newRow("add") << 1 << "2024_" << "unused"
                         << QStringList{"2024_IMG3.txt", "2024_img1.jpg", "2024_img2.png", "2024_notes"};
    QTest::newRow("replace") << 0 << "img" << "pic" << QStringList{"IMG3.txt", "pic1.jpg", "pic2.png", "notes"};
    QTest::newRow("replace nothing") << 0 << "" << "pic" << QStringList{"IMG3.txt", "img1.jpg", "img2.png", "notes"};
  }
  void batchRenameThroughTheDialog() {
    QFETCH(int, choice);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QStringList, result);
    const std::vector<std::string> names{"img1.jpg", "img2.png", "IMG3.txt", "notes"};
    Fixture f({"img1.jpg", "img2.png", "IMG3.txt", "notes"}, "");
    f.c.window()->searchField->setText(QStringLiteral("img|notes"));
    f.search();
    f.select({names.begin(), names.end()});
    QStringList order;
    for (const ResultRow& r : f.c.selectedRows()) order << q(r.name);
    QCOMPARE(order, (QStringList{"IMG3.txt", "img1.jpg", "img2.png", "notes"}));

    f.c.renameSelected();
    auto* dialog = f.dialog<MessageDialog>();
    QVERIFY(dialog);
    QCOMPARE(dialog->message(), QStringLiteral("Переименовать выбранные файлы и папки (4)"));
    QCOMPARE(dialog->informativeText(), QStringLiteral("Файлы могут лежать в разных папках. Расширения не меняются."));
    auto* popup = dialog->findChild<QComboBox*>("ruleChoice");
    QCOMPARE(popup->currentIndex(), 0);
    QCOMPARE(popup->count(), 3);
    QCOMPARE(popup->itemText(2), QStringLiteral("Нумерация"));
    auto* firstField = dialog->findChild<QLineEdit*>("firstField");
    auto* secondField = dialog->findChild<QLineEdit*>("secondField");
    popup->setCurrentIndex(choice);
    QCOMPARE(firstField->placeholderText(), QStringLiteral("Что найти"));
    QCOMPARE(secondField->placeholderText(), QStringLiteral("На что заменить"));
    firstField->setText(first);
    secondField->setText(second);

    QSignalSpy finished(&f.c, &SearchWindowController::fileActionFinished);
    dialog->answer(0);
    QDialog* progress = f.c.currentDialog();
    QVERIFY(progress);
    QCOMPARE(progress->windowTitle(), QStringLiteral("Переименование"));
    QVERIFY(finished.wait(30000));
    for (int i = 0; i < 4; ++i) QVERIFY2(exists(f.path(result[i].toStdString())), qPrintable(result[i]));
    int steps = 0;
    for (int i = 0; i < 4; ++i) steps += result[i] != order[i];
    QCOMPARE(f.c.canUndo(), steps > 0);
    if (steps == 0) {
      QVERIFY(!f.hint().startsWith("Готово"));
      return;
    }
    QCOMPARE(f.hint(), QStringLiteral("Готово: %1").arg(steps));
    QCOMPARE(f.c.lastActionTitle(), QStringLiteral("Переименование нескольких файлов"));

    // From four steps on the undo runs on the worker, with its dialog that
    // cannot be stopped; fewer are undone at once.
    QSignalSpy undone(&f.c, &SearchWindowController::fileActionFinished);
    f.c.undoLastAction();
    progress = f.c.currentDialog();
    if (steps >= 4) {
      QVERIFY(progress);
      QCOMPARE(progress->windowTitle(), QStringLiteral("Отменить «Переименование нескольких файлов»"));
      QVERIFY(!progress->findChild<QPushButton*>("cancelButton")->isEnabled());
    } else {
      QVERIFY(!progress);
    }
    QVERIFY(undone.count() > 0 || undone.wait(30000));
    QCOMPARE(f.hint(), QStringLiteral("Отменено: %1").arg(steps));
    QCOMPARE(fstest::names(f.tree.root()), (std::set<std::string>{names.begin(), names.end()}));
  }

  // The trash question for one and for seven rows; "Отмена" changes
  // nothing; the items come back with undo.
  void trashQuestionAndUndo() {
    std::vector<std::string> files{"Отчёт.pdf"};
    for (int i = 1; i <= 7; ++i) files.push_back("t" + std::to_string(i) + ".pdf");
    Fixture f(files, ".pdf");

    f.select({"Отчёт.pdf"});
    f.c.trashSelected();
    auto* question = f.dialog<MessageDialog>();
    QVERIFY(question);
    QCOMPARE(question->message(), QStringLiteral("Переместить «Отчёт.pdf» в корзину?"));
    QCOMPARE(question->informativeText(),
             QStringLiteral("Файл можно вернуть: «Отменить действие с файлом» в меню «Правка» или из Корзины."));
    QCOMPARE(question->button(0)->text(), QStringLiteral("В корзину"));
    QCOMPARE(question->button(1)->text(), QStringLiteral("Отмена"));
    question->answer(1);
    QTRY_VERIFY(!f.c.currentDialog());
    QVERIFY(exists(f.path("Отчёт.pdf")));

    f.c.trashSelected();
    f.waitForEnd([&] { f.dialog<MessageDialog>()->answer(0); });
    QCOMPARE(f.hint(), QStringLiteral("Готово: 1"));
    QVERIFY(!exists(f.path("Отчёт.pdf")));
    f.waitForEnd([&] { f.c.undoLastAction(); });
    QCOMPARE(f.hint(), QStringLiteral("Отменено: 1"));
    QCOMPARE(readFile(f.path("Отчёт.pdf")), "x");

    std::set<std::string> seven;
    for (int i = 1; i <= 7; ++i) seven.insert("t" + std::to_string(i) + ".pdf");
    f.search();
    f.select(seven);
    f.c.trashSelected();
    question = f.dialog<MessageDialog>();
    QCOMPARE(question->message(), QStringLiteral("Переместить выбранные файлы и папки в корзину?"));
    QVERIFY(question->informativeText().startsWith("Выбрано: 7. Всё можно вернуть"));
    f.waitForEnd([&] { question->answer(0); });
    QCOMPARE(f.hint(), QStringLiteral("Готово: 7"));
    for (const auto& n : seven) QVERIFY(!exists(f.path(n)));
    f.waitForEnd([&] { f.c.undoLastAction(); });
    QCOMPARE(f.hint(), QStringLiteral("Отменено: 7"));
    for (const auto& n : seven) QCOMPARE(readFile(f.path(n)), "x");
  }

  // Ctrl+Z undoes the last file action with the focus in the list, and in
  // the field while the field has no typing of its own to undo (the Edit
  // menu's "Отменить" takes the same way); typing is undone first.
  void ctrlZUndoesTheFileAction() {
    Fixture f({"a.txt", "b.txt"}, ".txt");
    SearchField* field = f.c.window()->searchField;
    ResultsTable* table = f.c.window()->table;
    auto trash = [&](const std::string& name) {
      f.search();
      f.select({name});
      f.c.trashSelected();
      f.waitForEnd([&] { f.dialog<MessageDialog>()->answer(0); });
      QVERIFY(!exists(f.path(name)));
    };

    trash("a.txt");
    table->setFocus();
    f.waitForEnd([&] { QTest::keyClick(table, Qt::Key_Z, Qt::ControlModifier); });
    QVERIFY(exists(f.path("a.txt")));

    trash("b.txt");
    field->setFocus();
    QVERIFY(!field->isUndoAvailable());
    f.waitForEnd([&] { QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier); });
    QVERIFY(exists(f.path("b.txt")));
    QCOMPARE(field->text(), QStringLiteral(".txt"));

    trash("a.txt");
    QTest::keyClicks(field, "x");
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(field->text(), QStringLiteral(".txt"));
    QVERIFY(!exists(f.path("a.txt")));
    f.waitForEnd([&] { QVERIFY(QMetaObject::invokeMethod(field, "undo")); });
    QVERIFY(exists(f.path("a.txt")));
    QCOMPARE(field->text(), QStringLiteral(".txt"));
  }

  // An undo that copies back between disks runs on the worker with its
  // dialog, and the window keeps its hint and problems texts.
  void crossDeviceUndoRunsOnTheWorker() {
    Fixture f({"dst/", "big.bin"}, "big");
    f.select({"big.bin"});
    {
      fstest::CrossDevice xdev;
      f.waitForEnd([&] {
        f.c.moveSelected();
        f.chooseFolder(f.path("dst"), "Переместить", "Выберите папку, куда переместить.");
      });
    }
    QCOMPARE(f.hint(), QStringLiteral("Готово: 1"));
    QVERIFY(exists(f.path("dst/big.bin")));

    fstest::CrossDevice xdev;
    Gate watch({});
    QSignalSpy finished(&f.c, &SearchWindowController::fileActionFinished);
    f.c.undoLastAction();
    // Back from the call at once: the copy runs elsewhere, under its dialog.
    QDialog* dialog = f.c.currentDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Отменить «Перенос»"));
    QVERIFY(!dialog->findChild<QPushButton*>("cancelButton")->isEnabled());
    QVERIFY(finished.wait(30000));
    QCOMPARE(f.hint(), QStringLiteral("Отменено: 1"));
    QCOMPARE(readFile(f.path("big.bin")), "x");
    QVERIFY(!exists(f.path("dst/big.bin")));
    const auto threads = watch.threads();
    QVERIFY(!threads.empty());
    QVERIFY(!threads.count(std::this_thread::get_id()));
  }

  // Quitting during a batch: the batch stops at its current item, which is
  // finished, and the call returns only then. The item is let go only once
  // the quit has begun, so a quit that did not wait would return first.
  void quitDuringABatchWaits() {
    Fixture f({"dst/", "a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}, ".txt");
    Gate gate({"c.txt"});
    f.select({"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"});
    f.c.moveSelected();
    f.chooseFolder(f.path("dst"), "Переместить", "Выберите папку, куда переместить.");
    QTRY_VERIFY_WITH_TIMEOUT(gate.reached("c.txt"), 30000);
    // Quitting asks every window to close first; the dialog must agree, or
    // the application would stay.
    QDialog* dialog = f.c.currentDialog();
    QVERIFY(dialog);
    QVERIFY(dialog->close());
    std::atomic<bool> opened{false};
    std::thread opener([&, actions = &f.c.fileActions()] {
      while (!actions->closing()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      opened = true;
      gate.open();
    });
    f.c.stopFileOperations();
    const bool openedBeforeReturn = opened;
    opener.join();
    QVERIFY(openedBeforeReturn);
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) QVERIFY(exists(f.path(std::string("dst/") + n)));
    for (const char* n : {"d.txt", "e.txt"}) QVERIFY(exists(f.path(n)));
    QCOMPARE(fstest::names(f.path("dst")), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));
  }
};

QTEST_MAIN(FileOpsTest)
#include "FileOps_test.moc"
