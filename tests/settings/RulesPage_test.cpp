// The Rules page: adding rules through the real dialogs, removing them from
// their own rows, and switching disks off and on across rebuilds of the index.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <algorithm>

#include "gui/GuiTest.h"
#include "indexing/Exclusions.h"
#include "indexing/UserRules.h"
#include "service/IndexController.h"
#include "settings/SettingsTest.h"

using SettingsTest::control;
using Section = SettingsWindowController::Section;

namespace {

std::vector<std::string> list(const char* key) { return Scanner::storedStringList(key); }

// Types the text into the add dialog of the kind and confirms it; returns the
// error dialog's text when one came up (it is answered), else nothing.
std::optional<QString> addRule(SettingsWindowController& c, bool isPath, const QString& text) {
  control<QPushButton>(c, isPath ? "addPathRule" : "addNameRule")->click();
  MessageDialog* dialog = c.currentDialog();
  if (!dialog) return QStringLiteral("no dialog");
  if (dialog->message() != (isPath ? QStringLiteral("Путь") : QStringLiteral("Имя папки")))
    return QStringLiteral("wrong dialog ") + dialog->message();
  dialog->findChild<QLineEdit*>(QStringLiteral("ruleField"))->setText(text);
  dialog->answer(0);
  if (MessageDialog* error = c.currentDialog()) {
    const QString message = error->message() + QStringLiteral(": ") + error->informativeText();
    error->answer(0);
    return message;
  }
  return std::nullopt;
}

// Names of the indexed volumes.
std::vector<std::string> indexedMounts(IndexController& service) {
  std::vector<std::string> out;
  for (const auto& v : service.volumes()) out.push_back(v.mount);
  return out;
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

}  // namespace

class RulesPageTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { GuiTest::initEnvironment(); }
  void init() {
    GuiTest::resetSettings();
    Scanner::reloadUserRules();
  }

  // Typed rules as the dialogs take them: trimmed, checked, paths cleaned as
  // text, duplicates left out, and nothing stored after an error.
  void addingRules_data() {
    QTest::addColumn<bool>("isPath");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");  // empty: nothing new stored
    QTest::addColumn<QString>("error");   // empty: none
    const QString badName =
        QStringLiteral("Правило не добавлено: Имя папки не должно быть пустым и не может содержать «/».");
    const QString badPath = QStringLiteral("Правило не добавлено: Путь должен начинаться с «/».");
    const QString wholeDisk = QStringLiteral(
        "Правило не добавлено: Такое правило исключит все файлы. Чтобы не индексировать диск, выключите его в группе "
        "«Диски».");
    QTest::newRow("name trimmed") << false << " \tbuild-cache \n" << "build-cache" << "";
    QTest::newRow("name duplicate") << false << "dup" << "" << "";
    QTest::newRow("name with slash") << false << "a/b" << "" << badName;
    QTest::newRow("name empty") << false << "   " << "" << badName;
    QTest::newRow("name tilde kept") << false << "~" << "~" << "";
    QTest::newRow("name with bar") << false << "x|y" << "x|y" << "";
    QTest::newRow("path relative") << true << "rel" << "" << badPath;
    QTest::newRow("path empty") << true << "" << "" << badPath;
    QTest::newRow("path root") << true << "/" << "" << wholeDisk;
    QTest::newRow("path double root") << true << "//" << "" << wholeDisk;
    QTest::newRow("path up to root") << true << "/a/../.." << "" << wholeDisk;
    QTest::newRow("path cleaned") << true << "/h//x/./y/../z" << "/h/x/z" << "";
    QTest::newRow("path only below") << true << " /srv/data/ " << "/srv/data/" << "";
    QTest::newRow("path with bar") << true << "/p|q" << "/p|q" << "";
  }
  void addingRules() {
    QFETCH(bool, isPath);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, error);
    const char* key = isPath ? "userExcludedPaths" : "userExcludedNames";
    GuiTest::replaceSettings(R"({"userExcludedNames": ["dup"], "userExcludedPaths": ["/old"]})");
    SettingsWindowController c(IndexController::shared());
    SettingsTest::open(c, Section::rules);
    const auto before = list(key);

    QCOMPARE(addRule(c, isPath, typed).value_or(QString()), error);
    auto expected = before;
    if (!stored.isEmpty()) expected.push_back(stored.toStdString());
    QCOMPARE(list(key), expected);
    // The page shows the list as stored.
    for (const auto& value : expected)
      QVERIFY(control<QAbstractButton>(c, QString::fromUtf8(isPath ? "path|" : "name|") + QString::fromStdString(value)));
  }

  // An added name reaches the scanner at once.
  void addedNameExcludes() {
    SettingsWindowController c(IndexController::shared());
    SettingsTest::open(c, Section::rules);
    QVERIFY(!Scanner::isExcludedName("fresh-build"));
    QVERIFY(!addRule(c, false, "fresh-build"));
    QVERIFY(Scanner::isExcludedName("fresh-build"));
  }

  // "Удалить" removes every equal entry of its own list (a value holding "|"
  // included) and rebuilds the page from its own click.
  void removingRules() {
    GuiTest::replaceSettings(
        R"({"userExcludedNames": ["a|b", "keep", "a|b"], "userExcludedPaths": ["a|b", "/p"]})");
    Scanner::reloadUserRules();
    SettingsWindowController c(IndexController::shared());
    SettingsTest::open(c, Section::rules);
    QSignalSpy rebuilt(&c, &SettingsWindowController::contentRebuilt);
    QPointer<QAbstractButton> remove = control<QAbstractButton>(c, "name|a|b");
    QVERIFY(remove);
    remove->click();
    QCOMPARE(rebuilt.count(), 1);
    QCOMPARE(list("userExcludedNames"), (std::vector<std::string>{"keep"}));
    QCOMPARE(list("userExcludedPaths"), (std::vector<std::string>{"a|b", "/p"}));
    QVERIFY(!Scanner::isExcludedName("a|b"));
    // The old page goes on a later turn of the event loop.
    QTRY_VERIFY(!remove);
    QVERIFY(!control<QAbstractButton>(c, "name|a|b"));
    QVERIFY(control<QAbstractButton>(c, "path|a|b"));

    control<QAbstractButton>(c, "name|keep")->click();
    control<QAbstractButton>(c, "path|a|b")->click();
    control<QAbstractButton>(c, "path|/p")->click();
    QVERIFY(control<QWidget>(c, "noRules"));
  }

  // A list holding anything but strings shows no rules, as the scanner
  // applies none of it.
  void damagedList() {
    GuiTest::replaceSettings(R"({"userExcludedNames": ["x", 3], "userExcludedPaths": "/p"})");
    SettingsWindowController c(IndexController::shared());
    SettingsTest::open(c, Section::rules);
    QVERIFY(control<QWidget>(c, "noRules"));
    QVERIFY(!control<QAbstractButton>(c, "name|x"));
  }

  // Two disks: B switched off leaves the index at the next rebuild but keeps
  // its row (also after a rescan that keeps no offline volumes); switched on
  // again, it comes back.
  void disks() {
    TestService tree({"A/a1.txt", "B/b1.txt", "B/b2.txt"}, {"A", "B"});
    tree.install();
    IndexController& service = tree.service();
    const std::string a = tree.volumes()[0].mount, b = tree.volumes()[1].mount;
    QVERIFY(contains(indexedMounts(service), b));
    const int64_t all = service.totalCount();

    SettingsWindowController c(tree.service());
    SettingsTest::open(c, Section::rules);
    auto* bSwitch = control<QCheckBox>(c, QString::fromStdString(b));
    QVERIFY(bSwitch && bSwitch->isChecked());
    bSwitch->click();
    QCOMPARE(list("excludedVolumes"), (std::vector<std::string>{b}));
    bSwitch->click();
    bSwitch->click();
    QCOMPARE(list("excludedVolumes"), (std::vector<std::string>{b}));

    auto rescanned = [&](bool keepOffline) {
      const int64_t epoch = service.indexEpoch();
      service.rescan("Проверка", keepOffline);
      QTRY_VERIFY_WITH_TIMEOUT(service.indexEpoch() > epoch && !service.isScanning(), 30000);
      c.rebuildContent();
    };
    for (bool keepOffline : {true, false}) {
      rescanned(keepOffline);
      QVERIFY(!contains(indexedMounts(service), b));
      QCOMPARE(service.totalCount(), all - 3);
      bSwitch = control<QCheckBox>(c, QString::fromStdString(b));
      QVERIFY2(bSwitch, keepOffline ? "kept" : "not kept");
      QVERIFY(!bSwitch->isChecked());
      QVERIFY(control<QCheckBox>(c, QString::fromStdString(a))->isChecked());
    }

    bSwitch->click();
    QVERIFY(list("excludedVolumes").empty());
    rescanned(true);
    QVERIFY(contains(indexedMounts(service), b));
    QCOMPARE(service.totalCount(), all);
    QVERIFY(control<QCheckBox>(c, QString::fromStdString(b))->isChecked());
  }
};

QTEST_MAIN(RulesPageTest)
#include "RulesPage_test.moc"
