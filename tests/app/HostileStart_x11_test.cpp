// The real application started as a hostile machine would have it: a
// file-size limit (ulimit -f) smaller than the snapshot, no runtime folder,
// and a copy a crash cut short in the user's folder. It starts, shows its
// rows, hands over to later starts, sweeps the partial copy, and stops in
// order with the failed save logged instead of being killed.
#include <QFile>
#include <QProcess>
#include <QTest>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "gui/AppRun.h"
#include "support/TempDir.h"

class HostileStartTest : public QObject {
  Q_OBJECT

 private slots:
  void startsAndStopsInOrderUnderLimits() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs an X display (scripts/test starts one)");
    std::vector<std::string> files = {"limit-alpha.txt"};
    for (int i = 0; i < 120; ++i) files.push_back("bulk/item" + std::to_string(i) + ".txt");
    AppRun run(files);
    QProcessEnvironment env = run.env;
    env.remove("XDG_RUNTIME_DIR");
    env.insert("VNT_QUERY", "limit-alpha");
    // A partial copy in a folder of the user, noted by the run that died.
    const std::string partial = ".vantrel-00112233445566ff.part";
    run.dir.write("tree/bulk/" + partial + "/inside.txt", "half");
    run.dir.write("data/vantrel/copies/00000000000000aa.note",
                  run.tree("bulk") + std::string(1, '\0') + partial);

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Below the snapshot's size, above what settings and log lines take.
    app.setChildProcessModifier([] {
      const rlimit limit{4096, 4096};
      setrlimit(RLIMIT_FSIZE, &limit);
    });
    app.start(QStringLiteral(VANTREL_APP_BINARY), {});
    QVERIFY(app.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(ReportFile::read(run.report)["rows"] == "1", 60000);
    QTRY_VERIFY_WITH_TIMEOUT(access(run.tree("bulk/" + partial).c_str(), F_OK) != 0, 10000);
    QVERIFY(QFile::exists(QString::fromStdString(run.tree("bulk/item7.txt"))));

    // Without a runtime folder the lock and the socket are in a private
    // folder of our own, and a later start hands over through it.
    QVERIFY(QFile::exists(QString::fromStdString(run.dir / "data/vantrel/run/vantrel.sock")));
    QProcess later;
    later.setProcessEnvironment(env);
    later.start(QStringLiteral(VANTREL_APP_BINARY), {QStringLiteral("vantrel:?q=item7")});
    QVERIFY(later.waitForFinished(30000));
    QCOMPARE(later.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(ReportFile::read(run.report)["query"] == "item7", 30000);

    // The saves of the catch-up rescan and at exit pass the limit: failed
    // saves, each logged with its reason, the old snapshot kept; the process
    // ends normally.
    const std::string before = readFile(run.snapshot);
    const std::string log = run.dir / "data/vantrel/app.log";
    const auto failedSaves = [&] {
      const std::string text = readFile(log);
      const std::string line = "индекс не сохранился: Ошибка записи индекса: файл слишком велик";
      int n = 0;
      for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
      return n;
    };
    QTRY_VERIFY_WITH_TIMEOUT(failedSaves() == 1, 240000);
    QTRY_VERIFY_WITH_TIMEOUT(ReportFile::read(run.report)["scanning"] == "0", 60000);
    QVERIFY(::kill(static_cast<pid_t>(app.processId()), SIGTERM) == 0);
    QVERIFY(app.waitForFinished(60000));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
    QVERIFY2(failedSaves() == 2, readFile(log).c_str());
    QCOMPARE(readFile(run.snapshot), before);
    QVERIFY(access((run.snapshot + ".tmp").c_str(), F_OK) != 0);
  }
};

QTEST_GUILESS_MAIN(HostileStartTest)
#include "HostileStart_x11_test.moc"
