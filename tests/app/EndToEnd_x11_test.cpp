// The real application under X: started on a small saved index with a
// query, it shows the expected rows and a picture of its window; a second
// start hands over instead of opening another index; SIGTERM saves the
// index before the process ends.
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "gui/AppRun.h"
#include "indexing/Snapshot.h"

namespace {

ino_t inodeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

class EndToEndTest : public QObject {
  Q_OBJECT

 private slots:
  void startSearchAndStopInOrder() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs an X display (scripts/test starts one)");

    // A saved index of a small tree: more than 100 entries, so it is worth
    // loading and saving.
    std::vector<std::string> files = {"e2e-alpha-one.txt", "docs/e2e-alpha-two.md"};
    for (int i = 0; i < 120; ++i) files.push_back("bulk/item" + std::to_string(i) + ".txt");
    AppRun run(files);
    const std::string& snapshot = run.snapshot;
    const ino_t savedInode = inodeOf(snapshot);
    const QString& report = run.report;
    const QString shot = QString::fromStdString(run.dir / "shot.png");
    QProcessEnvironment env = run.env;
    env.insert("VNT_QUERY", "e2e-alpha");
    env.insert("VNT_SHOT", shot);

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QStringLiteral(VANTREL_APP_BINARY), {});
    QVERIFY(app.waitForStarted(10000));

    // The rows of the query, as the window's model holds them.
    std::vector<QStringList> rows;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          const ReportFile r = ReportFile::read(report);
          rows = r.rows;
          return r["query"] == "e2e-alpha" && rows.size() >= 2;
        }(),
        60000);
    std::set<QString> names;
    for (const QStringList& r : rows) names.insert(r.value(0));
    QCOMPARE(names, (std::set<QString>{"e2e-alpha-one.txt", "e2e-alpha-two.md"}));

    // The picture of the window, announced on standard output.
    QTRY_VERIFY_WITH_TIMEOUT(app.readAllStandardOutput().contains("Снимок окна сохранён") || QFile::exists(shot),
                             30000);
    QTRY_VERIFY_WITH_TIMEOUT(!QImage(shot).isNull(), 10000);
    const QImage picture(shot);
    QVERIFY(picture.width() >= 760 && picture.height() >= 560);

    // A second start hands over to the first and leaves.
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(VANTREL_APP_BINARY), {});
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitCode(), 0);

    // The catch-up rescan ends with its own save; after that, only the
    // orderly stop writes the file again.
    QTRY_VERIFY_WITH_TIMEOUT(inodeOf(snapshot) != savedInode && inodeOf(snapshot) != 0, 240000);
    QTRY_VERIFY_WITH_TIMEOUT(ReportFile::read(report)["scanning"] == "0", 60000);
    QVERIFY(unlink(snapshot.c_str()) == 0);
    QVERIFY(::kill(static_cast<pid_t>(app.processId()), SIGTERM) == 0);
    QVERIFY(app.waitForFinished(60000));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
    const auto saved = Snapshot::load(snapshot);
    QVERIFY(saved);
    QVERIFY(saved->count() > 100);
  }
};

QTEST_GUILESS_MAIN(EndToEndTest)
#include "EndToEnd_x11_test.moc"
