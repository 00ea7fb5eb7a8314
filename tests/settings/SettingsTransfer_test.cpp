// Settings files: what export writes and import takes back, byte for byte;
// members of the wrong type skipped and named while the rest is imported;
// files that are no settings file changing nothing; and the running
// application following an import.
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "actions/QueryLists.h"
#include "gui/GuiTest.h"
#include "platform/Defaults.h"
#include "prefs/ChangeNotifications.h"
#include "settings/SettingsTransfer.h"
#include "support/TempDir.h"

using nlohmann::json;

namespace {

// A settings store of its own, in a temporary folder.
struct Store {
  // Declared before the store so the temporary folder exists when the store is built, since
  // members are initialised in declaration order.
  TempDir dir;
  // Backs this store with its own file in that folder, so tests that use a Store never touch the
  // shared settings.
  platform::Defaults defaults{dir / "settings.json"};
};

void fill(platform::Defaults& d) {
  d.set("hideAfterOpen", false);
  d.set("themeMode", 2);
  d.set("resultLimit", 1000);
  d.set("userExcludedNames", json::array({"node_modules", "Кэш"}));
  // The second path holds bytes that are never valid UTF-8, so the round trip must carry raw bytes
  // unchanged.
  d.set("userExcludedPaths", json::array({"/srv/old", std::string("/home/u/bad\xff\xfe name")}));
  d.set("recentQueries", json::array({"отчёт", "plan"}));
  d.set("networkIndexPaths", json{{"/mnt/nas", json::array({"/mnt/nas/Фото", "/mnt/nas/docs"})}});
  SavedSearch s;
  s.name = "Отчёты";
  s.query = "отчёт ext:pdf";
  s.kind = "pdf";
  s.sizeBucket = 2;
  QueryLists(d).setSavedSearches({s});
  d.set("networkScanLimitMinutes", 30);  // stays behind
  d.set("installId", "ABC");             // stays behind
}

// Compact dump of the export object, used to compare whole stores; unlike exportText it has no
// indentation.
std::string exported(const platform::Defaults& d) { return SettingsTransfer::exportObject(d).dump(); }

}  // namespace

class SettingsTransferTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { GuiTest::initEnvironment(); }
  // Resets the shared settings before each test; only applicationFollowsImport uses them.
  void init() { GuiTest::resetSettings(); }

  void roundTripByteForByte() {
    Store from, to;
    fill(from.defaults);
    const auto text = SettingsTransfer::exportText(from.defaults);
    QVERIFY(text);
    const json file = json::parse(*text);
    QCOMPARE(file["version"].get<int>(), 2);
    QVERIFY(!file.contains("networkScanLimitMinutes") && !file.contains("installId"));
    QVERIFY(file["savedSearches"].is_string());
    // Indented output puts a newline, two spaces and a quote before each member.
    QVERIFY(text->find("\n  \"") != std::string::npos);  // one member per line

    // A file name with an em dash and Cyrillic letters checks that paths pass through unchanged.
    const std::string path = from.dir / "Mivol — настройки.json";
    // writeFile answers with a reason only on failure, so an empty optional means written.
    QVERIFY(!SettingsTransfer::writeFile(path, *text));
    const auto result = SettingsTransfer::importFile(path, to.defaults);
    QVERIFY(!result.error);
    QVERIFY(result.skipped.empty());
    for (const auto& key : SettingsTransfer::transferKeys())
      QVERIFY2(to.defaults.value(key) == from.defaults.value(key), key.c_str());
    // Saved searches are compared as stored data, not just through value().
    QCOMPARE(*to.defaults.data("savedSearches"), *from.defaults.data("savedSearches"));
    QCOMPARE(to.defaults.array("userExcludedPaths")->at(1).get<std::string>(), std::string("/home/u/bad\xff\xfe name"));
    // Re-exporting the imported store must give the same bytes as the source.
    QCOMPARE(exported(to.defaults), exported(from.defaults));
    QVERIFY(!to.defaults.contains("networkScanLimitMinutes"));

    // Nothing ever stored: only the version.
    Store empty;
    QCOMPARE(exported(empty.defaults), std::string("{\"version\":2}"));
  }

  // Each wrong member is skipped, named, and leaves its key as it was; the
  // good members beside it are imported.
  void wrongTypesAreSkipped_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    const QString notAList = QString::fromStdString(platform::base64Encode({'[', '{', '"', 'n', 'a', 'm', 'e', '"',
                                                                            ':', '1', '}', ']'}));
    const QString notJson = QString::fromStdString(platform::base64Encode({'n', 'o', 't'}));
    QTest::newRow("word as integer") << "themeMode" << "\"2\"";
    QTest::newRow("fraction as integer") << "resultLimit" << "500.5";
    // The largest unsigned 64-bit value, which does not fit a signed integer.
    QTest::newRow("too big an integer") << "hotkeyMode" << "18446744073709551615";
    QTest::newRow("number as Boolean") << "hideOnBlur" << "1";
    QTest::newRow("text as list") << "userExcludedNames" << "\"node_modules\"";
    QTest::newRow("number in list") << "userExcludedPaths" << "[\"/a\", 3]";
    QTest::newRow("list as dictionary") << "networkIndexPaths" << "[\"/mnt/nas\"]";
    QTest::newRow("text in dictionary") << "networkIndexPaths" << "{\"/mnt/nas\": \"/mnt/nas/a\"}";
    QTest::newRow("searches as number") << "savedSearches" << "5";
    QTest::newRow("searches not Base64") << "savedSearches" << "\"not base64!\"";
    // Valid Base64 on both sides of an escaped line break must still be refused.
    QTest::newRow("searches with a line break") << "savedSearches" << "\"W10=\\nW10=\"";
    QTest::newRow("searches not JSON") << "savedSearches" << "\"" + notJson + "\"";
    QTest::newRow("searches of the wrong shape") << "savedSearches" << "\"" + notAList + "\"";
  }
  void wrongTypesAreSkipped() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    Store s;
    fill(s.defaults);
    const auto before = s.defaults.value(key.toStdString());
    const std::string text =
        "{\"version\": 2, \"showDockIcon\": false, \"" + key.toStdString() + "\": " + value.toStdString() + "}";
    const auto r = SettingsTransfer::importText(text, s.defaults);
    QVERIFY(!r.error);
    QCOMPARE(r.skipped, std::vector<std::string>{key.toStdString()});
    // Keys that fill never sets, such as hideOnBlur, must stay absent: before is then the empty
    // value.
    QVERIFY(s.defaults.value(key.toStdString()) == before);
    QCOMPARE(s.defaults.boolValue("showDockIcon"), std::optional<bool>(false));
  }

  void oneAlertNamesEverySkippedKey() {
    Store s;
    const auto r = SettingsTransfer::importText(
        "{\"savedSearches\": 1, \"themeMode\": \"dark\", \"hideOnBlur\": true, \"resultLimit\": null, \"other\": 1}", s.defaults);
    // A null member and an unknown key count as neither imported nor skipped.
    QCOMPARE(r.skipped, (std::vector<std::string>{"savedSearches", "themeMode"}));
    QCOMPARE(QString::fromStdString(r.skippedText()),
             QStringLiteral("Повреждён раздел «savedSearches», «themeMode» — настройки с ним пропущены."));
    // A null member counts as absent; members that are no settings key are
    // ignored.
    QCOMPARE(s.defaults.boolValue("hideOnBlur"), std::optional<bool>(true));
    QVERIFY(!s.defaults.contains("resultLimit") && !s.defaults.contains("other"));
  }

  // Files that are no settings file change nothing.
  void notASettingsFile() {
    Store s;
    fill(s.defaults);
    const std::string before = exported(s.defaults);
    const struct {
      const char* name;
      std::string text;
    } cases[] = {
        {"array", "[{\"themeMode\": 1}]"},
        {"not JSON", "themeMode = 1"},
        {"empty", ""},
        {"text", "\"{\\\"themeMode\\\": 1}\""},
        {"over 1 MiB", "{\"themeMode\": 1, \"pad\": \"" + std::string(SettingsTransfer::maxFileBytes, 'x') + "\"}"},
        {"nested too deep", "{\"themeMode\": 1, \"userExcludedNames\": " + std::string(60000, '[') +
                                std::string(60000, ']') + "}"},
    };
    for (const auto& c : cases) {
      // Each case overwrites the same file, and the store must still export as before after every
      // one.
      s.dir.write("file.json", c.text);
      const auto r = SettingsTransfer::importFile(s.dir / "file.json", s.defaults);
      QVERIFY2(r.error == std::string(SettingsTransfer::notSettingsText), c.name);
      QCOMPARE(exported(s.defaults), before);
    }
    // Unreadable: missing, a folder, a pipe (never waited on).
    s.dir.mkdir("folder.json");
    // Opening a FIFO for reading blocks until a writer appears, so this case only finishes if
    // importFile refuses it without opening it to read.
    QVERIFY(mkfifo((s.dir / "pipe.json").c_str(), 0600) == 0);
    for (const char* name : {"missing.json", "folder.json", "pipe.json"}) {
      const auto r = SettingsTransfer::importFile(s.dir / name, s.defaults);
      QVERIFY2(r.error == std::string(SettingsTransfer::readFailedText), name);
    }
    QCOMPARE(exported(s.defaults), before);
  }

  void writeFailureHasAReason() {
    Store s;
    // The parent folders do not exist, so the write fails.
    const auto why = SettingsTransfer::writeFile(s.dir / "no/such/folder/x.json", "{}");
    QVERIFY(why && !why->empty());
  }

  // A file with only "themeMode" 2 darkens the application, leaves the
  // rest alone and still posts the three notifications, once each.
  void applicationFollowsImport() {
    // The shared store is used because followImport applies settings to the running application.
    auto& shared = platform::Defaults::shared();
    shared.set("hideAfterOpen", true);
    auto& hub = ChangeNotifications::shared();
    // The spies start before the import, so a count of one covers importText and followImport
    // together.
    QSignalSpy columns(&hub, &ChangeNotifications::columnsChanged);
    QSignalSpy appearance(&hub, &ChangeNotifications::appearanceChanged);
    QSignalSpy hotkey(&hub, &ChangeNotifications::hotkeyChanged);
    const auto r = SettingsTransfer::importText("{\"themeMode\": 2}", shared);
    QVERIFY(!r.error && r.skipped.empty());
    SettingsTransfer::followImport();
    QCOMPARE(columns.count(), 1);
    QCOMPARE(appearance.count(), 1);
    QCOMPARE(hotkey.count(), 1);
    // A lightness below 90 shows that the dark theme reached the application palette.
    QVERIFY(QApplication::palette().color(QPalette::Window).lightness() < 90);
    QCOMPARE(shared.boolValue("hideAfterOpen"), std::optional<bool>(true));
    // Removes the theme and follows again, so the application returns to its default look for
    // later tests.
    shared.remove("themeMode");
    SettingsTransfer::followImport();
  }
};

// Creates the application object and runs each private slot in order, with init before each test.
QTEST_MAIN(SettingsTransferTest)
#include "SettingsTransfer_test.moc"
