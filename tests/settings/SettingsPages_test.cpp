// The General, Appearance and Search pages: what each control shows from the
// store, what it writes, which change notifications it posts, and what the
// pop-ups show for values their readers do not know.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include "gui/GuiTest.h"
#include "platform/Defaults.h"
#include "prefs/ChangeNotifications.h"
#include "prefs/LaunchAtLogin.h"
#include "prefs/SettingChoices.h"
#include "service/Frecency.h"
#include "settings/SettingsTest.h"
#include "ui/WindowSystem.h"

using SettingsTest::control;
using Section = SettingsWindowController::Section;

namespace {

// Counts of the three notifications the settings window posts.
struct Posted {
  int columns = 0, appearance = 0, hotkey = 0;
  bool operator==(const Posted&) const = default;
};

class NotificationSpy {
 public:
  NotificationSpy()
      : columns_(&ChangeNotifications::shared(), &ChangeNotifications::columnsChanged),
        appearance_(&ChangeNotifications::shared(), &ChangeNotifications::appearanceChanged),
        hotkey_(&ChangeNotifications::shared(), &ChangeNotifications::hotkeyChanged) {}
  Posted posted() const {
    return {static_cast<int>(columns_.count()), static_cast<int>(appearance_.count()),
            static_cast<int>(hotkey_.count())};
  }

 private:
  QSignalSpy columns_, appearance_, hotkey_;
};

// Chooses an item as the user does.
void choose(QComboBox* combo, int item) {
  combo->setCurrentIndex(item);
  emit combo->activated(item);
}

}  // namespace

Q_DECLARE_METATYPE(Section)

class SettingsPagesTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TestService> tree;

 private slots:
  void initTestCase() {
    GuiTest::initEnvironment();
    tree = std::make_unique<TestService>(std::vector<std::string>{"a.txt"});
    tree->install();
  }
  void cleanupTestCase() { tree.reset(); }
  void init() {
    GuiTest::resetSettings();
    WindowSystem::setShownOnTaskbar(true);
  }

  // Every key of the three pages: its control shows the default from an
  // empty store; one change stores the reader's type (seen by a fresh store
  // on the same file) and posts exactly its notifications.
  void keys_data() {
    QTest::addColumn<Section>("section");
    QTest::addColumn<QString>("control");  // its object name
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("shown");    // with an empty store
    QTest::addColumn<QVariant>("changed");  // what the change stores
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("appearance");
    QTest::addColumn<int>("hotkey");
    auto row = [](const char* name, Section s, const char* ctl, const char* key, QVariant shown, QVariant changed,
                  int columns, int appearance, int hotkey) {
      QTest::newRow(name) << s << QString::fromUtf8(ctl) << QString::fromUtf8(key) << shown << changed << columns
                          << appearance << hotkey;
    };
    row("showRecentFiles", Section::general, "showRecentFiles", "showRecentFiles", true, false, 0, 0, 0);
    row("hideAfterOpen", Section::general, "hideAfterOpen", "hideAfterOpen", false, true, 0, 0, 0);
    row("hideOnBlur", Section::general, "hideOnBlur", "hideOnBlur", false, true, 0, 0, 0);
    row("showDockIcon", Section::general, "showDockIcon", "showDockIcon", true, false, 0, 0, 0);
    row("showMenuBarIcon", Section::general, "showMenuBarIcon", "showMenuBarIcon", true, false, 0, 0, 0);
    row("hotkeyMode", Section::general, "hotkeyMode", "hotkeyMode", 0, 3, 0, 0, 1);
    row("themeMode", Section::appearance, "themeMode", "themeMode", 0, 2, 0, 0, 0);
    row("resultTextSize", Section::appearance, "resultTextSize", "resultTextSize", 0, 2, 0, 1, 0);
    row("dateFormatMode", Section::appearance, "dateFormatMode", "dateFormatMode", 0, 1, 0, 1, 0);
    row("col.folder", Section::appearance, "folder", "col.folder", true, false, 1, 0, 0);
    row("col.size", Section::appearance, "size", "col.size", true, false, 1, 0, 0);
    row("col.date", Section::appearance, "date", "col.date", true, false, 1, 0, 0);
    row("col.kind", Section::appearance, "kind", "col.kind", true, false, 1, 0, 0);
    row("resultLimit", Section::search, "resultLimit", "resultLimit", 0, 2, 0, 0, 0);
  }
  void keys() {
    QFETCH(Section, section);
    QFETCH(QString, control);
    QFETCH(QString, key);
    QFETCH(QVariant, shown);
    QFETCH(QVariant, changed);
    QFETCH(int, columns);
    QFETCH(int, appearance);
    QFETCH(int, hotkey);

    SettingsWindowController c(tree->service());
    SettingsTest::open(c, section);
    NotificationSpy spy;
    const std::string k = key.toStdString();
    if (shown.typeId() == QMetaType::Bool) {
      auto* box = SettingsTest::control<QCheckBox>(c, control);
      QVERIFY(box);
      QCOMPARE(box->isChecked(), shown.toBool());
      box->click();
    } else {
      auto* combo = SettingsTest::control<QComboBox>(c, control);
      QVERIFY(combo);
      QCOMPARE(combo->currentIndex(), shown.toInt());
      choose(combo, changed.toInt());
    }
    QCOMPARE(spy.posted(), (Posted{columns, appearance, hotkey}));

    auto& store = platform::Defaults::shared();
    QVERIFY(store.flush());
    platform::Defaults fresh(store.path());
    if (changed.typeId() == QMetaType::Bool)
      QCOMPARE(fresh.boolValue(k), std::optional<bool>(changed.toBool()));
    else
      QCOMPARE(fresh.integer(k), std::optional<int64_t>(changed.toInt()));
    // A fresh build of the page shows the new value.
    c.rebuildContent();
    if (changed.typeId() == QMetaType::Bool)
      QCOMPARE(SettingsTest::control<QCheckBox>(c, control)->isChecked(), changed.toBool());
    else
      QCOMPARE(SettingsTest::control<QComboBox>(c, control)->currentIndex(), changed.toInt());
  }

  // A value the reader does not know shows as the item the reader applies:
  // item 0 for the four pop-ups whose readers fall back to it, the nearest
  // item for the result limit, whose reader clamps.
  void popupValues_data() {
    QTest::addColumn<Section>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");  // JSON
    QTest::addColumn<int>("shown");
    const std::pair<const char*, Section> fallsBack[] = {{"hotkeyMode", Section::general},
                                                         {"themeMode", Section::appearance},
                                                         {"resultTextSize", Section::appearance},
                                                         {"dateFormatMode", Section::appearance}};
    for (const auto& [key, section] : fallsBack)
      for (const char* v : {"-2", "7", "\"2\"", "2.0", "4"})
        QTest::newRow((std::string(key) + " " + v).c_str()) << section << key << v << 0;
    for (const auto& [v, shown] : std::initializer_list<std::pair<const char*, int>>{
             {"-2", 0}, {"7", 2}, {"\"2\"", 0}, {"2.0", 0}, {"1", 1}})
      QTest::newRow((std::string("resultLimit ") + v).c_str()) << Section::search << "resultLimit" << v << shown;
  }
  void popupValues() {
    QFETCH(Section, section);
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(int, shown);
    GuiTest::replaceSettings("{\"" + key.toStdString() + "\": " + stored.toStdString() + "}");
    const uint64_t writes = platform::Defaults::shared().writeCount();
    SettingsWindowController c(tree->service());
    SettingsTest::open(c, section);
    auto* combo = SettingsTest::control<QComboBox>(c, key);
    QVERIFY(combo);
    QCOMPARE(combo->currentIndex(), shown);
    // The readers agree with the page.
    const std::map<QString, int (*)()> readers = {{"hotkeyMode", SettingChoices::hotkeyMode},
                                                  {"themeMode", SettingChoices::themeMode},
                                                  {"resultTextSize", SettingChoices::resultTextSize},
                                                  {"dateFormatMode", SettingChoices::dateFormatMode},
                                                  {"resultLimit", SettingChoices::resultLimitItem}};
    QCOMPARE(readers.at(key)(), shown);
    // The value is not rewritten until the user picks an item.
    QVERIFY(platform::Defaults::shared().flush());
    QCOMPARE(platform::Defaults::shared().writeCount(), writes);
  }

  // Switches show their fallback for a value that is not a Boolean; columns
  // count as shown unless the stored value is false.
  void wrongTypedSwitches() {
    GuiTest::replaceSettings(
        R"({"showRecentFiles": "no", "hideOnBlur": 1, "showDockIcon": [], "col.size": "false", "col.kind": false})");
    SettingsWindowController c(tree->service());
    SettingsTest::open(c, Section::general);
    QVERIFY(control<QCheckBox>(c, "showRecentFiles")->isChecked());
    QVERIFY(!control<QCheckBox>(c, "hideOnBlur")->isChecked());
    QVERIFY(control<QCheckBox>(c, "showDockIcon")->isChecked());
    c.selectSection(Section::appearance);
    QVERIFY(control<QCheckBox>(c, "size")->isChecked());
    QVERIFY(!control<QCheckBox>(c, "kind")->isChecked());
  }

  // The taskbar switch applies at once, the tray icon's asks the shell to
  // follow it; the login switch turns back off when starting at login cannot
  // be set up, and stores nothing.
  void directCalls() {
    SettingsWindowController c(tree->service());
    SettingsTest::open(c, Section::general);
    QSignalSpy trayIcon(&c, &SettingsWindowController::menuBarIconSettingChanged);
    control<QCheckBox>(c, "showMenuBarIcon")->click();
    QCOMPARE(trayIcon.count(), 1);
    control<QCheckBox>(c, "showDockIcon")->click();
    QVERIFY(!WindowSystem::shownOnTaskbar());
    control<QCheckBox>(c, "showDockIcon")->click();
    QVERIFY(WindowSystem::shownOnTaskbar());

    // Start at login: on when the entry can be written, back off when not;
    // the settings store keeps nothing of it.
    auto* login = control<QCheckBox>(c, "__login");
    QVERIFY(!login->isChecked());
    login->click();
    QVERIFY(login->isChecked());
    QVERIFY(LaunchAtLogin::isEnabled());
    login->click();
    QVERIFY(!login->isChecked());
    QVERIFY(!LaunchAtLogin::isEnabled());
    LaunchAtLogin::setProgramForTesting(std::string("/no\nline"));
    login->click();
    QVERIFY(!login->isChecked());
    QVERIFY(!LaunchAtLogin::isEnabled());
    LaunchAtLogin::setProgramForTesting(std::nullopt);
    QVERIFY(!platform::Defaults::shared().contains("__login"));
  }

  // The clear buttons remove their keys (absent, not empty), also when there
  // is nothing to clear; the cheat sheet can be selected but not edited.
  void searchPage() {
    GuiTest::replaceSettings(R"({"recentQueries": ["abc"], "savedSearches": "e30="})");
    Frecency::setStoreForTesting(nullptr);
    Frecency::registerOpen(tree->path("a.txt"));
    QVERIFY(Frecency::boost(tree->path("a.txt")) > 0);
    SettingsWindowController c(tree->service());
    SettingsTest::open(c, Section::search);
    auto& store = platform::Defaults::shared();
    for (int round = 0; round < 2; ++round) {
      control<QPushButton>(c, "clearRecentQueries")->click();
      control<QPushButton>(c, "clearSavedQueries")->click();
      control<QPushButton>(c, "clearFrecency")->click();
      for (const char* key : {"recentQueries", "savedSearches", "recentOpened", "openedPaths"})
        QVERIFY2(!store.contains(key), key);
    }
    QCOMPARE(Frecency::boost(tree->path("a.txt")), 0);

    auto* cheatSheet = control<QLabel>(c, "cheatSheet");
    QVERIFY(cheatSheet->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    QVERIFY(!cheatSheet->textInteractionFlags().testFlag(Qt::TextEditable));
    QCOMPARE(cheatSheet->text().count(QLatin1Char('\n')), 12);
    QVERIFY(cheatSheet->text().contains(QStringLiteral("tag:red, tag:* — по меткам файлового менеджера")));

    QSignalSpy help(&c, &SettingsWindowController::helpRequested);
    control<QPushButton>(c, "help")->click();
    QCOMPARE(help.count(), 1);
  }
};

QTEST_MAIN(SettingsPagesTest)
#include "SettingsPages_test.moc"
