// The real application started on a settings file it cannot use: it comes
// up, says so on its status line, stops in order on SIGTERM, and the user's
// file is still on disk.
#include <QProcess>
#include <QTest>

#include <signal.h>
#include <sys/stat.h>

#include "gui/AppRun.h"

class SettingsFileTest : public QObject {
  Q_OBJECT

 private slots:
  // Two unusable settings files: a named pipe, which must stay on disk in place, and a JSON nested
  // 60,000 levels deep, which must be kept under the name "settings.json.unreadable". Each row
  // gives the start of the status line the program must show.
  void startsTellsAndKeepsTheFile_data() {
    QTest::addColumn<bool>("fifo");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("kept");
    QTest::newRow("a pipe") << true << "Файл настроек не прочитан (это не обычный файл)" << "settings.json";
    QTest::newRow("nested 60,000 levels") << false << "Файл настроек повреждён" << "settings.json.unreadable";
  }
  void startsTellsAndKeepsTheFile() {
    QFETCH(bool, fifo);
    QFETCH(QString, notice);
    QFETCH(QString, kept);
    AppRun run({"a.txt"});
    const std::string folder = run.dir / "config/vantrel";
    run.dir.mkdir("config/vantrel");
    // 60,000 opening and 60,000 closing brackets make one deeply nested array as the value of a
    // single key.
    const std::string deep = "{\"userExcludedNames\": " + std::string(60000, '[') + std::string(60000, ']') + "}";
    if (fifo)
      QVERIFY(mkfifo((folder + "/settings.json").c_str(), 0600) == 0);
    else
      run.dir.write("config/vantrel/settings.json", deep);
    QProcessEnvironment env = run.env;
    // Overrides the xcb that AppRun sets, so the program runs without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QStringLiteral(VANTREL_APP_BINARY), {});
    QVERIFY(app.waitForStarted(10000));
    // Polls the report until its status line starts with the expected notice; a missing report
    // reads as an empty status and the poll simply retries.
    QTRY_VERIFY_WITH_TIMEOUT(
        QString::fromStdString(ReportFile::read(run.report)["status"]).startsWith(notice), 30000);
    // SIGTERM must end the program normally with exit code 0, not kill it.
    QVERIFY(::kill(static_cast<pid_t>(app.processId()), SIGTERM) == 0);
    QVERIFY(app.waitForFinished(60000));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);

    const std::string keptPath = folder + "/" + kept.toStdString();
    struct stat st {};
    // lstat looks at the path itself, so the pipe is checked as a pipe.
    QVERIFY(lstat(keptPath.c_str(), &st) == 0);
    if (fifo)
      QVERIFY(S_ISFIFO(st.st_mode));
    else
      QVERIFY(readFile(keptPath) == deep);
  }
};

QTEST_GUILESS_MAIN(SettingsFileTest)
#include "SettingsFile_test.moc"
