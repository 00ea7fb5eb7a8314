// The real program under X: a start with a "vantrel:" URL opens with its
// query; later starts with a URL or a folder hand it to the running
// instance, whose field and folder filter change; a start with a file is
// refused in the starting process.
#include <QProcess>
#include <QTest>

#include <signal.h>

#include "gui/AppRun.h"

class HandOverX11Test : public QObject {
  Q_OBJECT

 private slots:
  void laterStartsChangeTheRunningWindow() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs an X display (scripts/test starts one)");
    std::vector<std::string> files = {"plan/alpha-plan.txt", "plan/beta-plan.txt", "alpha-other.txt"};
    for (int i = 0; i < 110; ++i) files.push_back("bulk/item" + std::to_string(i) + ".txt");
    AppRun run(files);
    const QProcessEnvironment& env = run.env;
    const QString& report = run.report;
    const QString binary = QStringLiteral(VANTREL_APP_BINARY);

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(binary, {QStringLiteral("vantrel://search?q=alpha")});
    QVERIFY(app.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(ReportFile::read(report)["query"] == "alpha" && ReportFile::read(report)["rows"] == "2",
                             60000);

    // A later start with a URL, from another working folder.
    const auto later = [&](const QString& argument, const QString& cwd = {}) {
      QProcess p;
      p.setProcessEnvironment(env);
      if (!cwd.isEmpty()) p.setWorkingDirectory(cwd);
      p.start(binary, {argument});
      if (!p.waitForFinished(30000)) return std::make_pair(-1, QString());
      return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardError()));
    };
    QCOMPARE(later(QStringLiteral("vantrel:?query=beta")).first, 0);
    QTRY_VERIFY_WITH_TIMEOUT(ReportFile::read(report)["query"] == "beta", 30000);

    // A relative folder, made absolute by the starting process.
    QCOMPARE(later(QStringLiteral("plan"), QString::fromStdString(run.tree())).first, 0);
    const std::string plan = run.tree("plan");
    QTRY_VERIFY_WITH_TIMEOUT(ReportFile::read(report)["folder"] == plan, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(ReportFile::read(report)["rows"] == "1", 30000);
    for (const QStringList& row : ReportFile::read(report).rows) QCOMPARE(row.value(1).toStdString(), plan);

    // A file is no folder: the start fails and the window stays as it was.
    const auto refused = later(QString::fromStdString(run.tree("alpha-other.txt")));
    QCOMPARE(refused.first, 1);
    QVERIFY2(refused.second.contains(QStringLiteral("Выбранный объект — не папка.")), qPrintable(refused.second));
    QCOMPARE(ReportFile::read(report)["folder"], plan);

    QVERIFY(::kill(static_cast<pid_t>(app.processId()), SIGTERM) == 0);
    QVERIFY(app.waitForFinished(60000));
    QCOMPARE(app.exitCode(), 0);
  }
};

QTEST_GUILESS_MAIN(HandOverX11Test)
#include "HandOver_x11_test.moc"
