// The Service page: the statistics switch, and the settings file through
// its dialogs: export takes the settings as the dialog opens, import makes
// the application follow and names what it skipped, files that are no
// settings file change nothing.
#include <QCheckBox>
#include <QFileDialog>
#include <QPushButton>
#include <QSignalSpy>

#include <nlohmann/json.hpp>

#include "gui/GuiTest.h"
#include "platform/Defaults.h"
#include "prefs/ChangeNotifications.h"
#include "settings/SettingsTest.h"
#include "settings/SettingsTransfer.h"
#include "support/TempDir.h"

using SettingsTest::control;
using Section = SettingsWindowController::Section;

namespace {

// Shared settings store: tests write into it before building a window and read it back to see what
// the window wrote.
platform::Defaults& store() { return platform::Defaults::shared(); }

// Answers the file dialog open on the window with the path.
bool choose(SettingsWindowController& c, const char* name, const std::string& path) {
  // The dialog is looked up by object name on the settings window; when none is open the function
  // returns false, so the caller's QVERIFY fails instead of dereferencing null.
  auto* d = c.window()->findChild<QFileDialog*>(QString::fromLatin1(name));
  if (!d) return false;
  d->selectFile(QString::fromStdString(path));
  // Accepting after selecting the file finishes the dialog as a confirming user would.
  static_cast<QDialog*>(d)->accept();
  return true;
}

}  // namespace

// One TestService serves every test in the case, and init clears the settings store before each
// test, so tests share the index but not settings.
class ServicePageTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TestService> tree;

 private slots:
  void initTestCase() {
    GuiTest::initEnvironment();
    // A one-file tree is enough, since these tests only need a service to build the controller on.
    tree = std::make_unique<TestService>(std::vector<std::string>{"a.txt"});
    tree->install();
  }
  void cleanupTestCase() { tree.reset(); }
  void init() { GuiTest::resetSettings(); }

  void statisticsSwitch() {
    SettingsWindowController c(tree->service());
    SettingsTest::open(c, Section::service);
    auto* stats = control<QCheckBox>(c, QStringLiteral("sendInstallStats"));
    QVERIFY(stats && stats->isChecked());  // absent reads as on
    // The click must store an explicit false, not remove the key, because an absent key would read
    // back as on.
    stats->click();
    QCOMPARE(store().boolValue("sendInstallStats"), std::optional<bool>(false));
    // Rebuilding reads the store afresh, so the unchecked box proves the value persisted rather
    // than only the widget state.
    c.rebuildContent();
    QVERIFY(!control<QCheckBox>(c, QStringLiteral("sendInstallStats"))->isChecked());
  }

  void exportTakesTheSettingsAsTheDialogOpens() {
    TempDir dir;
    store().set("themeMode", 2);
    SettingsWindowController c(tree->service());
    SettingsTest::open(c, Section::service);
    control<QPushButton>(c, QStringLiteral("export"))->click();
    auto* d = c.window()->findChild<QFileDialog*>(QStringLiteral("exportSettings"));
    QVERIFY(d);
    // Only the last path section is compared, so the suggested directory does not matter.
    QCOMPARE(d->selectedFiles().value(0).section('/', -1), QStringLiteral("Mivol — настройки.json"));
    store().set("resultLimit", 500);  // while the dialog is open: not in the file
    const std::string path = dir / "перенос.json";
    QVERIFY(choose(c, "exportSettings", path));
    const auto file = nlohmann::json::parse(readFile(path));
    // nlohmann::json objects keep keys sorted, so the dump string is stable; only themeMode and
    // version appear, not resultLimit.
    QCOMPARE(file.dump(), std::string("{\"themeMode\":2,\"version\":2}"));
    // A successful export leaves no message dialog behind.
    QVERIFY(!c.currentDialog());
  }

  void importFollowsAndNamesSkippedKeys() {
    TempDir dir;
    // The file mixes two valid keys, a savedSearches value of the wrong type, and a version
    // number.
    dir.write("in.json", "{\"themeMode\": 2, \"savedSearches\": 17, \"col.size\": false, \"version\": 9}");
    store().set("hideOnBlur", true);
    SettingsWindowController c(tree->service());
    SettingsTest::open(c, Section::service);
    QSignalSpy rebuilt(&c, &SettingsWindowController::contentRebuilt);
    QSignalSpy columns(&ChangeNotifications::shared(), &ChangeNotifications::columnsChanged);
    QSignalSpy appearance(&ChangeNotifications::shared(), &ChangeNotifications::appearanceChanged);
    QSignalSpy hotkey(&ChangeNotifications::shared(), &ChangeNotifications::hotkeyChanged);
    QSignalSpy trayIcon(&c, &SettingsWindowController::menuBarIconSettingChanged);
    control<QPushButton>(c, QStringLiteral("import"))->click();
    QVERIFY(choose(c, "importSettings", dir / "in.json"));

    MessageDialog* dialog = c.currentDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->message(), QStringLiteral("Не удалось перенести настройки"));
    QCOMPARE(dialog->informativeText(),
             QStringLiteral("Повреждён раздел «savedSearches» — настройки с ним пропущены."));
    QCOMPARE(dialog->button(0)->text(), QStringLiteral("Понятно"));
    // The valid keys are imported, hideOnBlur, which the file lacks, is kept, and the damaged
    // section is skipped.
    QCOMPARE(store().integer("themeMode"), std::optional<int64_t>(2));
    QCOMPARE(store().boolValue("col.size"), std::optional<bool>(false));
    QCOMPARE(store().boolValue("hideOnBlur"), std::optional<bool>(true));
    QVERIFY(!store().contains("savedSearches"));
    // Each change notification fires exactly once per import, while the page may rebuild more than
    // once.
    QCOMPARE(columns.count(), 1);
    QCOMPARE(appearance.count(), 1);
    QCOMPARE(hotkey.count(), 1);
    QCOMPARE(trayIcon.count(), 1);
    QVERIFY(rebuilt.count() >= 1);
    dialog->answer(0);
    // The imported theme is removed and followImport is called again, so the application follows a
    // store without it.
    store().remove("themeMode");
    SettingsTransfer::followImport();
  }

  void notSettingsChangesNothing() {
    TempDir dir;
    // A JSON array is not a settings object, so the import is refused as a whole.
    dir.write("list.json", "[{\"themeMode\": 2}]");
    store().set("themeMode", 1);
    SettingsWindowController c(tree->service());
    SettingsTest::open(c, Section::service);
    QSignalSpy columns(&ChangeNotifications::shared(), &ChangeNotifications::columnsChanged);
    QSignalSpy trayIcon(&c, &SettingsWindowController::menuBarIconSettingChanged);
    control<QPushButton>(c, QStringLiteral("import"))->click();
    QVERIFY(choose(c, "importSettings", dir / "list.json"));
    MessageDialog* dialog = c.currentDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->informativeText(),
             QStringLiteral("Файл не похож на настройки Mivol — проверьте, какой файл выбран."));
    // The refused file leaves the stored theme untouched and posts no notifications.
    QCOMPARE(store().integer("themeMode"), std::optional<int64_t>(1));
    QCOMPARE(columns.count(), 0);
    QCOMPARE(trayIcon.count(), 0);
    dialog->answer(0);
  }
};

QTEST_MAIN(ServicePageTest)
#include "ServicePage_test.moc"
