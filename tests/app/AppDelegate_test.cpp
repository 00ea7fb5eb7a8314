// Start-up and the orderly stop: the service wired to the window and
// started, the window shown with a first search, the index saved on quit
// unless a first scan is running, the testing switches, the one-time
// access introduction, and the windows' requests that the shell carries out.
#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "app/AppDelegate.h"
#include "app/HelpWindow.h"
#include "gui/GuiTest.h"
#include "indexing/Snapshot.h"
#include "platform/Defaults.h"
#include "platform/Diary.h"
#include "service/IndexController.h"
#include "support/TempDir.h"
#include "settings/SettingsTest.h"
#include "window/ResultsModel.h"
#include "window/ResultsTable.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"

namespace {

std::vector<std::string> manyFiles(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("files/item" + std::to_string(i) + ".txt");
  return out;
}

bool exists(const std::string& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0;
}

}  // namespace

class AppDelegateTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { GuiTest::initEnvironment(); }
  void init() { GuiTest::resetSettings(); }

  // A first start scans, shows its progress over the window, reports the end
  // in the status line, searches again, and saves the index on quit.
  void firstStartScansAndQuitSaves() {
    TestService tree(manyFiles(120));
    AppDelegate d(tree.service());
    d.didFinishLaunching();
    SearchWindowController* c = d.windowController();
    QVERIFY(c);
    QVERIFY(c->window()->isVisible());
    QVERIFY(c->searchToken() >= 1);
    QSignalSpy started(c, &SearchWindowController::searchStarted);

    QTRY_VERIFY_WITH_TIMEOUT(!tree.service().isScanning(), 30000);
    QTRY_VERIFY(c->statusText().startsWith(QStringLiteral("Готово")));
    QTRY_VERIFY_WITH_TIMEOUT(started.count() >= 1, 10000);  // the re-search after the index changed
    QVERIFY(c->window()->indexingOverlay->isHidden());

    // The scan's own save is done; what is there now comes from the quit.
    tree.service().drainForTesting();
    QVERIFY(unlink(tree.snapshotPath().c_str()) == 0);
    d.willTerminate();
    const auto saved = Snapshot::load(tree.snapshotPath());
    QVERIFY(saved);
    QVERIFY(saved->count() > 100);
  }

  // Quitting while the first index is built saves nothing: no half index
  // replaces a good one, and the log says why.
  void quitDuringFirstScanSavesNothing() {
    TestService tree(manyFiles(120));
    ScanHold hold(tree);
    AppDelegate d(tree.service());
    d.didFinishLaunching();
    QTRY_VERIFY_WITH_TIMEOUT(hold.held(), 30000);
    // Nothing indexed yet: the overlay covers the main column.
    QTRY_VERIFY(d.windowController()->window()->indexingOverlay->isVisible());
    d.willTerminate();
    QVERIFY(!exists(tree.snapshotPath()));
    hold.release();
    QTRY_VERIFY_WITH_TIMEOUT(!tree.service().isScanning(), 30000);
    tree.service().drainForTesting();
  }

  // A later start's request brings the hidden window back.
  void handedOverRequestShowsWindow() {
    TestService tree({"a.txt"});
    tree.install();
    AppDelegate d(tree.service());
    d.didFinishLaunching();
    SearchWindow* w = d.windowController()->window();
    w->close();
    QVERIFY(!w->isVisible());
    d.handleRequest("show", {});
    QVERIFY(w->isVisible());
  }

  // The access introduction is offered once, and only without access.
  void accessIntroductionOnce_data() {
    QTest::addColumn<bool>("noAccess");
    QTest::newRow("granted") << false;
    QTest::newRow("missing") << true;
  }
  void accessIntroductionOnce() {
    QFETCH(bool, noAccess);
    if (noAccess) qputenv("VNT_FAKE_NOFDA", "1");
    TestService tree({"a.txt"});
    tree.install();
    AppDelegate d(tree.service());
    d.didFinishLaunching();
    qunsetenv("VNT_FAKE_NOFDA");
    const auto flag = platform::Defaults::shared().boolValue("didShowPermissionsOnboarding");
    QCOMPARE(flag.has_value(), noAccess);
    if (noAccess) QVERIFY(*flag);
  }

  // A settings file that could not be read is told on the status line at
  // start; the service's texts that come while it is on show follow it
  // (the latest one), instead of replacing it at once.
  void settingsNoticeHoldsTheStatusLine() {
    auto& store = platform::Defaults::shared();
    store.readErrorForTesting = EACCES;
    store.reload();
    const auto readable = qScopeGuard([&store] {
      store.readErrorForTesting = 0;
      store.reload();
    });
    // What the service says last; it outlives the service, which may still
    // speak as it goes.
    std::string latest = "Индексирую… найдено: 1";
    TestService tree({"a.txt"});
    tree.install();
    AppDelegate d(tree.service());
    d.didFinishLaunching();
    SearchWindowController* c = d.windowController();
    const QString notice = QString::fromStdString(store.loadNotice().value_or(""));
    QVERIFY(notice.contains(QStringLiteral("Файл настроек не прочитан (нет прав на чтение)")));
    QCOMPARE(c->statusText(), notice);

    auto& service = tree.service();
    service.onStatus = [&latest, inner = service.onStatus](const std::string& text) {
      latest = text;
      inner(text);
    };
    service.onStatus(latest);
    QCOMPARE(c->statusText(), notice);
    auto* hold = d.findChild<QTimer*>(QStringLiteral("settingsNoticeHold"));
    QVERIFY(hold && hold->isActive());
    hold->start(0);
    QTRY_COMPARE(c->statusText(), QString::fromStdString(latest));
    tree.service().drainForTesting();
  }

  // VNT_REBUILD asks for a rebuild after its delay.
  void rebuildSwitch() {
    TestService tree({"a.txt"});
    tree.install();
    std::atomic<int> scans{0};
    tree.afterScan = [&] { ++scans; };
    qputenv("VNT_REBUILD", "");
    AppDelegate d(tree.service());
    d.rebuildDelay = 1.5;  // after the start-up scan of one file, which a rebuild would not interrupt
    d.didFinishLaunching();
    qunsetenv("VNT_REBUILD");
    // The start-up's own catch-up scan, then the rebuild.
    QTRY_VERIFY_WITH_TIMEOUT(scans.load() >= 2, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!tree.service().isScanning(), 30000);
  }

  // The windows never call each other nor the shell: the gear opens the
  // settings window, its Help button the Help, its tray switch takes the
  // tray icon away and back, and its column switch hides the search
  // window's column at once.
  void windowsReachEachOtherThroughTheShell() {
    TestService tree({"a.txt"});
    tree.install();
    AppDelegate::trayAvailableForTesting = true;
    const auto noTray = qScopeGuard([] { AppDelegate::trayAvailableForTesting = std::nullopt; });
    AppDelegate d(tree.service());
    d.didFinishLaunching();
    SearchWindow* w = d.windowController()->window();
    w->resize(1200, 700);
    w->settingsButton->click();
    SettingsWindowController& settings = d.settingsController();
    QVERIFY(settings.window()->isVisible());

    using SettingsTest::control;
    settings.selectSection(SettingsWindowController::Section::search);
    control<QPushButton>(settings, "help")->click();
    QVERIFY(HelpWindow::window() && HelpWindow::window()->isVisible());
    HelpWindow::window()->hide();

    settings.selectSection(SettingsWindowController::Section::general);
    QVERIFY(d.statusItem());
    control<QCheckBox>(settings, "showMenuBarIcon")->click();
    QVERIFY(!d.statusItem());
    control<QCheckBox>(settings, "showMenuBarIcon")->click();
    QVERIFY(d.statusItem());

    settings.selectSection(SettingsWindowController::Section::appearance);
    QHeaderView* header = w->table->horizontalHeader();
    QTRY_VERIFY(!header->isSectionHidden(ResultsModel::sizeColumn));
    control<QCheckBox>(settings, "size")->click();
    QTRY_VERIFY(header->isSectionHidden(ResultsModel::sizeColumn));
    control<QCheckBox>(settings, "size")->click();
    QTRY_VERIFY(!header->isSectionHidden(ResultsModel::sizeColumn));
    settings.window()->hide();
    tree.service().drainForTesting();
  }
};

QTEST_MAIN(AppDelegateTest)
#include "AppDelegate_test.moc"
