// Start at login: the autostart entry starts exactly the running program,
// whatever its path holds; a path no entry can carry fails with a log line;
// a failed switch-off is logged and the state is read back from the file.
#include <QTest>

#include <cerrno>
#include <fstream>

#include "gui/GuiTest.h"
#include "platform/DesktopEntry.h"
#include "platform/Diary.h"
#include "prefs/LaunchAtLogin.h"
#include "support/TempDir.h"

namespace {

std::string logText() { return readFile(Diary::path()); }

// The program the entry starts, as a desktop launcher reads its Exec line.
std::string startedProgram() {
  const auto entry = platform::DesktopEntry::parse(readFile(LaunchAtLogin::entryPath()), {});
  if (!entry) return "<no entry>";
  platform::DesktopEntry withFile = *entry;
  withFile.exec += " %f";
  const auto argv = withFile.argvFor("/x");
  return argv && argv->size() == 2 ? argv->front() : "<bad Exec>";
}

}  // namespace

class LaunchAtLoginTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { GuiTest::initEnvironment(); }
  void cleanup() {
    LaunchAtLogin::setProgramForTesting(std::nullopt);
    LaunchAtLogin::setRemoveForTesting({});
    LaunchAtLogin::disable();
  }

  void execStartsTheProgram_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("plain") << QByteArray("/opt/vantrel/bin/vantrel");
    QTest::newRow("blanks") << QByteArray("/home/u/My Apps/van trel");
    QTest::newRow("quotes") << QByteArray("/home/u/\"q\" 'single'/vantrel");
    QTest::newRow("shell") << QByteArray("/home/u/$HOME `id` $(x)/vantrel");
    QTest::newRow("percent") << QByteArray("/home/u/100%/%f %U %%/vantrel");
    QTest::newRow("backslash") << QByteArray("/home/u/a\\b\\\\c\\s\\n/vantrel");
    QTest::newRow("cyrillic") << QByteArray("/home/u/Программы/поиск;=#[x]");
  }
  void execStartsTheProgram() {
    QFETCH(QByteArray, path);
    LaunchAtLogin::setProgramForTesting(path.toStdString());
    QVERIFY(!LaunchAtLogin::isEnabled());
    QVERIFY(LaunchAtLogin::enable());
    QVERIFY(LaunchAtLogin::isEnabled());
    QCOMPARE(QByteArray::fromStdString(startedProgram()), path);
    // Written again over the old entry, still one line per key.
    QVERIFY(LaunchAtLogin::enable());
    QCOMPARE(QByteArray::fromStdString(startedProgram()), path);
    QVERIFY(LaunchAtLogin::disable());
    QVERIFY(!LaunchAtLogin::isEnabled());
  }

  void unwritablePathsFailWithLogLine() {
    for (const std::string& path : {std::string("/home/u/line\nfeed/vantrel"), std::string("/home/u/\xff\xfe/vantrel"),
                                   std::string("relative/vantrel")}) {
      const std::string before = logText();
      LaunchAtLogin::setProgramForTesting(path);
      QVERIFY(!LaunchAtLogin::enable());
      QVERIFY(!LaunchAtLogin::isEnabled());
      const std::string added = logText().substr(before.size());
      QVERIFY2(added.find("не удалось включить автозапуск: ") != std::string::npos, added.c_str());
    }
  }

  // The running program by default: the test binary here.
  void defaultsToTheRunningProgram() {
    QVERIFY(LaunchAtLogin::enable());
    QCOMPARE(QString::fromStdString(startedProgram()), QCoreApplication::applicationFilePath());
  }

  void hiddenEntryIsOff() {
    QVERIFY(LaunchAtLogin::enable());
    std::ofstream(LaunchAtLogin::entryPath(), std::ios::app) << "Hidden=true\n";
    QVERIFY(!LaunchAtLogin::isEnabled());
  }

  void disableNeverOnLogsNothing() {
    const std::string before = logText();
    QVERIFY(LaunchAtLogin::disable());
    QVERIFY(LaunchAtLogin::disable());
    QCOMPARE(logText(), before);
  }

  void failedDisableIsLoggedAndStateStaysOn() {
    QVERIFY(LaunchAtLogin::enable());
    LaunchAtLogin::setRemoveForTesting([](const std::string&) { return EACCES; });
    const std::string before = logText();
    QVERIFY(!LaunchAtLogin::disable());
    const std::string added = logText().substr(before.size());
    QVERIFY2(added.find("не удалось выключить автозапуск: ") != std::string::npos, added.c_str());
    QVERIFY(LaunchAtLogin::isEnabled());
  }
};

QTEST_MAIN(LaunchAtLoginTest)
#include "LaunchAtLogin_test.moc"
