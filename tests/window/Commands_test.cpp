// The commands on the selected rows: opening (recorded once, URIs from the
// bytes), the four copies, narrowing to the same folder, kind or name, the
// properties dialog, showing in the file manager (a stand-in on a private
// session bus), and the programs started for a row, each of which must get
// an odd name as one exact argument.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "gui/FakeFileManager.h"
#include "gui/GuiTest.h"
#include "gui/WindowFixture.h"
#include "platform/Defaults.h"
#include "platform/DesktopEntry.h"
#include "platform/FileUri.h"
#include "platform/qt/OpenWith.h"
#include "service/Frecency.h"
#include "support/ArgvRecorder.h"
#include "support/TempDir.h"
#include "ui/MessageDialog.h"
#include "window/SidebarView.h"

namespace {

// Names a shell or a query parser would read as something else.
const std::vector<std::string> kOddNames = {
    "a b.txt",     "quo\"te's.txt", "semi;colon.txt", "a|b.txt",   "$(touch x).txt", "back`tick`.txt",
    "line\nfeed.txt", "-leading.txt", "bad\xff.txt",  "ext:txt",   "!bang.txt",      "star*?.txt"};

QByteArray clip(const QString& type) { return QApplication::clipboard()->mimeData()->data(type); }

QByteArray bytes(const std::string& s) { return QByteArray::fromStdString(s); }

// Text as the clipboard carries it: UTF-8, broken bytes as U+FFFD.
QByteArray asText(const std::string& s) { return QString::fromUtf8(bytes(s)).toUtf8(); }

QStringList uris(const std::vector<std::string>& paths) {
  QStringList out;
  for (const auto& p : paths) out << QString::fromStdString(platform::fileUri(p));
  return out;
}


}  // namespace

class CommandsTest : public QObject {
  Q_OBJECT

  FakeFileManager* fileManager_ = nullptr;

 private slots:
  void initTestCase() {
    // Before anything touches the session bus.
    fileManager_ = new FakeFileManager;
    QVERIFY(fileManager_->running());
    GuiTest::initEnvironment();
  }
  void cleanupTestCase() { delete fileManager_; }
  void init() {
    GuiTest::resetSettings();
    Frecency::clear();
    fileManager_->calls.clear();
    fileManager_->setPresent(true);
  }

  // Opening records every row in one go and hands each file to the desktop
  // as a URI made from its bytes; "hideAfterOpen" hides the window, also
  // when nothing was selected.
  void openRecordsAndHandsOverExactUris() {
    WindowFixture f({"d/a b.txt", "d/bad\xff.txt", "d/line\nfeed.txt", "d/other.log"}, "txt");
    OpenedUrls opened;
    f.c.hasApplication = [](const ResultRow&) { return true; };
    f.select({"d/a b.txt", "d/bad\xff.txt", "d/line\nfeed.txt"});
    const auto rows = f.c.selectedRows();
    f.c.openSelected();
    std::vector<std::string> got, want, newestFirst;
    for (const QUrl& u : opened.urls) got.push_back(u.toEncoded().toStdString());
    for (const auto& r : rows) want.push_back(platform::fileUri(r.path));
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) newestFirst.push_back(it->path);
    QCOMPARE(got, want);
    QVERIFY(std::count_if(got.begin(), got.end(), [](const std::string& u) { return u.ends_with("/a%20b.txt"); }) == 1);
    auto recent = Frecency::recentPaths();
    recent.resize(3);
    QCOMPARE(recent, newestFirst);
    QVERIFY(f.c.window()->isVisible());

    platform::Defaults::shared().set("hideAfterOpen", true);
    f.c.window()->table->clearSelection();
    f.c.openSelected();
    QCOMPARE(opened.urls.size(), 3);
    QVERIFY(!f.c.window()->isVisible());
  }

  // A file whose type no application opens is not handed to the desktop
  // (where nothing would happen): "Не удалось открыть" names it and its
  // type, and it is neither recorded nor the window hidden. A file whose
  // type has an application opens.
  void openWithoutAnApplicationSaysSo() {
    WindowFixture f({"d/notes.txt", "d/data.zzqq"}, "t");
    PrivateApplications apps;
    apps.write("editor.desktop",
               "[Desktop Entry]\nType=Application\nName=Editor\nExec=true %f\nMimeType=text/plain;\n");
    OpenedUrls opened;
    platform::Defaults::shared().set("hideAfterOpen", true);
    f.select({"d/notes.txt", "d/data.zzqq"});
    f.c.openSelected();
    auto* problems = f.dialog<MessageDialog>();
    QVERIFY(problems);
    QCOMPARE(problems->message(), QStringLiteral("Не удалось открыть"));
    QCOMPARE(problems->informativeText(),
             QStringLiteral("data.zzqq: нет программы, которая открывает файлы типа application/octet-stream"));
    QCOMPARE(opened.urls.size(), 1);
    QCOMPARE(opened.urls[0].toEncoded().toStdString(), platform::fileUri(f.path("d/notes.txt")));
    QCOMPARE(Frecency::recentPaths(), std::vector<std::string>{f.path("d/notes.txt")});
    QVERIFY(f.c.window()->isVisible());
  }

  // The four copies put exactly these bytes on the clipboard.
  void copiesPutExactBytes() {
    WindowFixture f({"x/a b\xff.txt", "x/line\nfeed.txt", "y/a b\xff.txt"}, "txt");
    f.select({"x/a b\xff.txt", "x/line\nfeed.txt"});
    const auto rows = f.c.selectedRows();
    const std::string p1 = rows[0].path, p2 = rows[1].path;

    f.c.copyFile();
    const std::string u1 = platform::fileUri(p1), u2 = platform::fileUri(p2);
    QCOMPARE(clip("text/uri-list"), bytes(u1 + "\r\n" + u2 + "\r\n"));
    QCOMPARE(clip("x-special/gnome-copied-files"), bytes("copy\n" + u1 + "\n" + u2));
    QVERIFY(u1.find("%FF") != std::string::npos || u2.find("%FF") != std::string::npos);

    f.c.copyPath();
    QCOMPARE(clip("text/plain"), asText((p1 + "\n" + p2)));
    f.c.copyName();
    QCOMPARE(clip("text/plain"), asText((rows[0].name + "\n" + rows[1].name)));
    f.c.copyFolderPath();
    QCOMPARE(clip("text/plain"), bytes(f.path("x") + "\n" + f.path("x")));

    // Nothing selected: the file copy leaves the clipboard, the text copies
    // empty it.
    f.c.window()->table->clearSelection();
    f.c.copyFile();
    QCOMPARE(clip("text/plain"), bytes(f.path("x") + "\n" + f.path("x")));
    f.c.copyName();
    QVERIFY(QApplication::clipboard()->text().isEmpty());
  }

  // Narrowing keeps the other choices of the sidebar and says what it did;
  // the same-name search finds exactly the files of that name, whatever
  // the name holds.
  void narrowingToFolderKindAndName() {
    std::vector<std::string> files = {"Docs/in/report.pdf", "Docs/in/notes.txt", "Docs/other.pdf", "a", "b.txt",
                                      "txt", "line", "feed.txt", "bang.txt", "star.txt", "x/ext.txt"};
    for (const auto& n : kOddNames) {
      files.push_back("x/" + n);
      files.push_back("y/" + n);
    }
    WindowFixture f(files, "report");
    FilterState kindOnly;
    kindOnly.kind = FileKind::pdf;
    kindOnly.volumeIndex = 0;
    f.c.window()->sidebar->setState(kindOnly);
    f.search();
    f.select({"Docs/in/report.pdf"});
    f.c.filterSameFolder();
    QCOMPARE(f.c.window()->sidebar->state().pathPrefix, std::optional<std::string>(f.path("Docs/in")));
    QCOMPARE(f.c.window()->sidebar->state().kind, std::optional<FileKind>(FileKind::pdf));
    QVERIFY(!f.c.window()->sidebar->state().volumeIndex);
    QCOMPARE(f.c.actionHint(), QStringLiteral("Ищу только в папке «in»"));
    QCOMPARE(f.c.window()->searchField->text(), QStringLiteral("report"));

    f.c.window()->sidebar->setState(FilterState{});
    f.c.window()->searchField->setText("notes");
    f.search();
    f.select({"Docs/in/notes.txt"});
    f.c.filterSameKind();
    QCOMPARE(f.c.window()->sidebar->state().kind, std::optional<FileKind>(FileKind::document));
    QCOMPARE(f.c.actionHint(), QStringLiteral("Ищу только этот тип: Документы"));

    for (const auto& name : kOddNames) {
      f.c.window()->sidebar->setState(kindOnly);
      f.c.actOn({ResultRow{.name = name, .path = f.path("x/" + name)}}, [&] {
        QSignalSpy applied(&f.c, &SearchWindowController::answerApplied);
        f.c.findSameName();
        QVERIFY(applied.count() > 0 || applied.wait(10000));
      });
      QVERIFY(!f.c.window()->sidebar->state().isActive());
      std::set<std::string> found;
      for (const auto& r : f.c.rows()) found.insert(r.path);
      QCOMPARE(found, (std::set<std::string>{f.path("x/" + name), f.path("y/" + name)}));
    }
  }

  // The properties of a file and of a folder; the dialog's first button
  // shows the item in the file manager.
  void propertiesDialog() {
    WindowFixture f({"Docs/", "Docs/report.pdf"}, "");
    const ResultRow file{.name = "report.pdf", .path = f.path("Docs/report.pdf"), .size = 1536,
                         .modified = std::nullopt, .isDir = false, .kind = FileKind::pdf, .isOffline = true,
                         .volumeName = "tree"};
    f.c.actOn({file}, [&] { f.c.showProperties(); });
    auto* dialog = f.dialog<MessageDialog>();
    QVERIFY(dialog);
    QCOMPARE(dialog->message(), QStringLiteral("report.pdf"));
    QCOMPARE(dialog->informativeText(), QStringLiteral("Тип: PDF\nПапка: ") + QString::fromStdString(f.path("Docs")) +
                                           QStringLiteral("\nРазмер: 1,5 КБ\nДиск: tree (не подключён)"));
    QCOMPARE(dialog->button(0)->text(), QStringLiteral("Показать в файловом менеджере"));
    QCOMPARE(dialog->button(1)->text(), QStringLiteral("Закрыть"));
    dialog->answer(0);
    QTRY_COMPARE(fileManager_->calls, (QList<QStringList>{uris({file.path})}));

    ResultRow folder = file;
    folder.name = "Docs";
    folder.path = f.path("Docs");
    folder.isDir = true;
    folder.isOffline = false;
    folder.modified = 0;
    f.c.actOn({folder}, [&] { f.c.showProperties(); });
    QTRY_VERIFY(f.dialog<MessageDialog>() && f.dialog<MessageDialog>() != dialog);
    const QStringList lines = f.dialog<MessageDialog>()->informativeText().split(u'\n');
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[2], QStringLiteral("Размер: —"));
    QVERIFY(lines[3].startsWith(QStringLiteral("Изменён: ")));
    QCOMPARE(lines[4], QStringLiteral("Диск: tree"));
  }

  // Showing in the file manager sends every row's URI in one call; the
  // enclosing folder goes alone. Without a file manager the first row's
  // folder opens.
  void revealThroughTheFileManagerElseOpensTheFolder() {
    WindowFixture f({"d/a b.txt", "d/bad\xff.txt", "e/c.txt"}, "txt");
    f.select({"d/a b.txt", "d/bad\xff.txt"});
    std::vector<std::string> paths;
    for (const auto& r : f.c.selectedRows()) paths.push_back(r.path);
    f.c.revealSelected();
    QTRY_COMPARE(fileManager_->calls, (QList<QStringList>{uris(paths)}));
    f.c.openEnclosingFolder();
    QTRY_COMPARE(fileManager_->calls.size(), 2);
    QCOMPARE(fileManager_->calls[1], uris({f.path("d")}));

    OpenedUrls opened;
    fileManager_->setPresent(false);
    f.c.revealSelected();
    QTRY_COMPARE(opened.urls.size(), 1);
    QCOMPARE(opened.urls[0].toEncoded().toStdString(), platform::fileUri(f.path("d")));
    QCOMPARE(fileManager_->calls.size(), 2);
  }

  // The code editor, the terminal and a chosen application get the name as
  // one exact argument (the terminal: the folder as its working folder);
  // a failed launch says so.
  void launchesGiveEachNameAsOneArgument() {
    std::vector<std::string> files;
    for (const auto& n : kOddNames) files.push_back("odd/" + n);
    files.push_back("plain/sub/");
    WindowFixture f(files, "");
    TempDir bin;
    ArgvRecorder recorder(bin.path());
    QVERIFY(symlink(recorder.program().c_str(), (bin / "code").c_str()) == 0);
    QVERIFY(symlink(recorder.program().c_str(), (bin / "x-terminal-emulator").c_str()) == 0);
    ScopedEnv path("PATH", bin.path() + ":/usr/bin:/bin");
    // An application for text files, in a private data folder.
    PrivateApplications apps;
    const auto exec = platform::execArgument(recorder.program());
    QVERIFY(exec);
    apps.write("recorder.desktop", "[Desktop Entry]\nType=Application\nName=Recorder & Co\nExec=" + *exec +
                                       " --open %f\nMimeType=text/plain;\n");

    for (const auto& n : kOddNames) {
      const ResultRow row{.name = n, .path = f.path("odd/" + n)};
      f.c.actOn({row}, [&] { f.c.openInVSCode(); });
      auto run = recorder.wait();
      QVERIFY(run);
      QCOMPARE(run->args, std::vector<std::string>{row.path});

      const auto found = f.c.openWith().appsForFile(n, false);
      if (n.ends_with(".txt")) {
        QVERIFY(!found.empty());
        QCOMPARE(found.front()->title, std::string("Recorder & Co"));
        f.c.actOn({row}, [&] { f.c.openWithApp(found.front()); });
        run = recorder.wait();
        QVERIFY(run);
        QCOMPARE(run->args, (std::vector<std::string>{"--open", row.path}));
      }
    }

    const ResultRow file{.name = "x.txt", .path = f.path("plain/x.txt")};
    f.c.actOn({file}, [&] { f.c.openInTerminal(); });
    auto run = recorder.wait();
    QVERIFY(run);
    QVERIFY(run->args.empty());
    QCOMPARE(run->cwd, f.path("plain"));
    const ResultRow folder{.name = "sub", .path = f.path("plain/sub"), .isDir = true};
    f.c.actOn({folder}, [&] { f.c.openInTerminal(); });
    run = recorder.wait();
    QVERIFY(run);
    QCOMPARE(run->cwd, f.path("plain/sub"));

    // A folder gone meanwhile: the launch fails and says where.
    const ResultRow gone{.name = "x", .path = f.path("gone/x")};
    f.c.actOn({gone}, [&] { f.c.openInTerminal(); });
    QTRY_VERIFY(f.dialog<MessageDialog>());
    QCOMPARE(f.dialog<MessageDialog>()->message(), QStringLiteral("Не удалось открыть"));
    QVERIFY(f.dialog<MessageDialog>()->informativeText().startsWith(QString::fromStdString(f.path("gone"))));
  }
};

QTEST_MAIN(CommandsTest)
#include "Commands_test.moc"
