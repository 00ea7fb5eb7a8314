// The network-volume card and its actions: the rows built from the mount
// table, the index, stored scan results and folder choices; the status texts
// of each phase; the scan time-limit menu; and what the mount buttons, the
// address dialog, the folder panel and "Весь диск" do, with the mounter
// replaced by a recorder.
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>

#include <cstdlib>
#include <ctime>
#include <map>

#include <nlohmann/json.hpp>

#include "gui/GuiTest.h"
#include "indexing/NetworkScan.h"
#include "indexing/UserRules.h"
#include "platform/Defaults.h"
#include "platform/NetworkAddress.h"
#include "service/IndexController.h"
#include "service/NetworkIndexInfo.h"
#include "settings/NetworkStatus.h"
#include "settings/NetworkStatusLine.h"
#include "settings/NetworkVolumeRow.h"
#include "settings/SettingsTest.h"

using Section = SettingsWindowController::Section;
using Case = NetworkVolumePhase::Case;
using Date = NetworkVolumePhase::Date;

namespace {

const QChar kNbsp(0x00A0);

// 15 March 2024, 12:00 UTC, a Friday; the tests run in UTC.
const Date kNow = NetworkIndexInfo::dateFromSeconds(1'710'504'000);
Date ago(int64_t seconds) { return kNow - std::chrono::seconds(seconds); }

platform::MountEntry sshfs(const std::string& mount) {
  return {mount, "fuse.sshfs", "me@host:/export", "/"};
}

Volume networkVolume(const std::string& mount, bool available, const std::string& source = {}) {
  Volume v;
  v.id = v.mount = mount;
  v.name = mount.substr(mount.find_last_of('/') + 1);
  v.isNetwork = true;
  v.fileSystem = "cifs";
  v.isAvailable = available;
  v.source = source;
  return v;
}

NetworkIndexInfo result(int64_t records, Date finished, bool partial = false, int64_t limit = 0) {
  NetworkIndexInfo info;
  info.records = records;
  info.finishedAt = finished;
  info.partial = partial;
  info.limitMinutes = limit;
  return info;
}

// A controller over fixed sources, with every mount request recorded.
struct Fixture {
  std::vector<platform::MountEntry> table;
  std::vector<Volume> indexVolumes;
  std::map<std::string, IndexController::NetworkState> states;
  std::shared_ptr<std::vector<std::string>> mounted = std::make_shared<std::vector<std::string>>();

  SettingsWindowController::Seams seams() {
    SettingsWindowController::Seams s;
    s.mountTable = [this] { return table; };
    s.probe = [] { return VolumeProbe::Result{}; };
    s.prompts = [] {};
    s.indexVolumes = [this] { return indexVolumes; };
    s.networkState = [this](const std::string& mount) -> std::optional<IndexController::NetworkState> {
      const auto it = states.find(mount);
      if (it == states.end()) return std::nullopt;
      return it->second;
    };
    s.now = [] { return kNow; };
    s.mount = [m = mounted](const std::string& address) { m->push_back(address); };
    return s;
  }
};

std::vector<NetworkVolumeRow*> rows(SettingsWindowController& c) {
  const auto found = c.window()->page()->findChildren<NetworkVolumeRow*>();
  return {found.begin(), found.end()};
}

NetworkVolumeRow* row(SettingsWindowController& c, const QString& title) {
  for (auto* r : rows(c))
    if (r->title() == title) return r;
  return nullptr;
}

QStringList titles(SettingsWindowController& c) {
  QStringList out;
  for (auto* r : rows(c)) out << r->title();
  return out;
}

QPushButton* mountButton(NetworkVolumeRow* r) {
  for (auto* b : r->control()->findChildren<QPushButton*>())
    if (b->text().startsWith(QStringLiteral("Смонтировать"))) return b;
  return nullptr;
}

// Answers the address dialog now open with the text (button 0).
bool typeAddress(SettingsWindowController& c, const QString& text) {
  MessageDialog* dialog = c.currentDialog();
  if (!dialog || dialog->message() != QStringLiteral("Подключить сетевой диск")) return false;
  auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("addressField"));
  if (!field || field->text() != QStringLiteral("smb://")) return false;
  field->setText(text);
  dialog->answer(0);
  return true;
}

std::map<std::string, std::string> sources() {
  std::map<std::string, std::string> out;
  if (const auto d = platform::Defaults::shared().dictionary("networkVolumeSources"))
    for (const auto& [k, v] : d->items())
      if (v.is_string()) out[k] = v.get<std::string>();
  return out;
}

}  // namespace

Q_DECLARE_METATYPE(NetworkVolumePhase)

class NetworkVolumesTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TestService> tree;

 private slots:
  void initTestCase() {
    qputenv("TZ", "UTC");
    tzset();
    GuiTest::initEnvironment();
    tree = std::make_unique<TestService>(std::vector<std::string>{"a.txt"});
    tree->install();
  }
  void cleanupTestCase() { tree.reset(); }
  void init() { GuiTest::resetSettings(); }

  // Every phase's status line: text, symbol, spinner and hint.
  void statusLines_data() {
    QTest::addColumn<NetworkVolumePhase>("phase");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<bool>("spinning");
    QTest::addColumn<QString>("hint");
    const QString rescanHint =
        QStringLiteral("Пока идёт сканирование, можно искать по уже найденным файлам — индекс пополняется на ходу.");
    auto scanning = [](int64_t records, std::optional<Date> started, std::optional<NetworkIndexInfo> previous) {
      NetworkVolumePhase p;
      p.phase = Case::scanning;
      p.records = records;
      p.startedAt = started;
      p.info = previous;
      return p;
    };
    auto with = [](Case c, std::optional<NetworkIndexInfo> info = std::nullopt) {
      NetworkVolumePhase p;
      p.phase = c;
      p.info = info;
      return p;
    };
    QTest::newRow("first scan, nothing yet") << scanning(0, ago(59), std::nullopt)
                                             << QStringLiteral("идёт сканирование · 59 с") << QString() << true
                                             << QString();
    QTest::newRow("first scan, no start time") << scanning(3, std::nullopt, std::nullopt)
                                               << QStringLiteral("идёт сканирование · 3 записи · 0 с") << QString()
                                               << true << QString();
    QTest::newRow("rescan") << scanning(1234, ago(3720), result(5, ago(99999)))
                            << (QStringLiteral("идёт обновление · 1") + kNbsp + QStringLiteral("234 записи · 1 ч 2 мин"))
                            << QString() << true << rescanHint;
    QTest::newRow("start in the future") << scanning(0, kNow + std::chrono::seconds(30), std::nullopt)
                                         << QStringLiteral("идёт сканирование · 0 с") << QString() << true << QString();
    QTest::newRow("ready today") << with(Case::ready, result(1, ago(3600)))
                                 << QStringLiteral("завершено · 1 запись · сегодня в 11:00")
                                 << QStringLiteral("checkmark.circle") << false << QString();
    QTest::newRow("ready yesterday") << with(Case::ready, result(21, ago(13 * 3600)))
                                     << QStringLiteral("завершено · 21 запись · вчера в 23:00")
                                     << QStringLiteral("checkmark.circle") << false << QString();
    QTest::newRow("ready this year") << with(Case::ready, result(5, NetworkIndexInfo::dateFromSeconds(1'709'649'000)))
                                     << QStringLiteral("завершено · 5 записей · 5 марта в 14:30")
                                     << QStringLiteral("checkmark.circle") << false << QString();
    QTest::newRow("ready last year") << with(Case::ready, result(112, NetworkIndexInfo::dateFromSeconds(1'703'980'800)))
                                     << QStringLiteral("завершено · 112 записей · 31 декабря 2023 в 00:00")
                                     << QStringLiteral("checkmark.circle") << false << QString();
    QTest::newRow("partial below the cap") << with(Case::partial, result(1999999, ago(60), true, 10))
                                           << (QStringLiteral("просканировано не всё · 1") + kNbsp + QStringLiteral("999") +
                                               kNbsp + QStringLiteral("999 записей · ограничение: 10 мин"))
                                           << QStringLiteral("exclamationmark.circle") << false
                                           << QStringLiteral("Чтобы просканировать диск полностью, выберите «Без "
                                                             "ограничения» и нажмите «Весь диск».");
    QTest::newRow("partial without a limit") << with(Case::partial, result(7, ago(60), true, 0))
                                             << QStringLiteral("просканировано не всё · 7 записей · ограничение: 2 млн записей")
                                             << QStringLiteral("exclamationmark.circle") << false
                                             << QStringLiteral("Чтобы просканировать диск полностью, выберите «Без "
                                                               "ограничения» и нажмите «Весь диск».");
    QTest::newRow("partial at the cap") << with(Case::partial, result(2'000'000, ago(60), true, 2))
                                        << QStringLiteral("просканировано не всё · ограничение: 2 млн записей")
                                        << QStringLiteral("exclamationmark.circle") << false
                                        << QStringLiteral("В индекс входит не больше 2 млн записей — выберите нужные "
                                                          "папки кнопкой «Выбрать папки…».");
    QTest::newRow("disabled") << with(Case::disabled) << QStringLiteral("сканирование выключено")
                              << QStringLiteral("pause.circle") << false << QString();
    QTest::newRow("unavailable") << with(Case::unavailable) << QStringLiteral("нет связи")
                                 << QStringLiteral("wifi.slash") << false << QString();
    QTest::newRow("never") << with(Case::neverIndexed) << QStringLiteral("ещё не сканировали")
                           << QStringLiteral("circle.dashed") << false << QString();
  }
  void statusLines() {
    QFETCH(NetworkVolumePhase, phase);
    QFETCH(QString, text);
    QFETCH(QString, symbol);
    QFETCH(bool, spinning);
    QFETCH(QString, hint);
    const NetworkStatus::Line line = NetworkStatus::line(phase, kNow);
    QCOMPARE(line.text, text);
    QCOMPARE(line.symbol, symbol);
    QCOMPARE(line.spinning, spinning);
    QCOMPARE(line.hint, hint);
    // The view shows the same, with a picture for every symbol named.
    NetworkStatusLine view(line.text, line.symbol, line.spinning, line.hint);
    QCOMPARE(view.text(), text);
    QCOMPARE(view.hint(), hint);
    QCOMPARE(view.spinning(), spinning);
    if (!symbol.isEmpty()) QVERIFY(!NetworkStatusLine::symbolPixmap(symbol, Qt::black, 1.0).isNull());
  }

  // Counts and running times.
  void counts() {
    const std::pair<int64_t, const char*> records[] = {
        {1, "1 запись"},     {2, "2 записи"},     {24, "24 записи"},     {5, "5 записей"},
        {11, "11 записей"},  {12, "12 записей"},  {14, "14 записей"},    {112, "112 записей"},
        {21, "21 запись"},   {101, "101 запись"}, {0, "0 записей"}};
    for (const auto& [n, text] : records) QCOMPARE(NetworkStatus::recordsText(n), QString::fromUtf8(text));
    QCOMPARE(NetworkStatus::recordsText(1000), QStringLiteral("1") + kNbsp + QStringLiteral("000 записей"));
    const std::pair<int64_t, const char*> elapsed[] = {{0, "0 с"},          {59, "59 с"},
                                                       {60, "1 мин 0 с"},   {3599, "59 мин 59 с"},
                                                       {3600, "1 ч 0 мин"}, {3720, "1 ч 2 мин"},
                                                       {-5, "0 с"}};
    for (const auto& [s, text] : elapsed) QCOMPARE(NetworkStatus::elapsedText(s), QString::fromUtf8(text));
  }

  // The time-limit menu for stored values: presets as they are, any other
  // value an item of its own, selected; a text value is 2 minutes.
  void limitMenu_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("selected");
    const QString two = QStringLiteral("Сканировать до 2 минут"), ten = QStringLiteral("Сканировать до 10 минут"),
                  thirty = QStringLiteral("Сканировать до 30 минут"), none = QStringLiteral("Без ограничения");
    QTest::newRow("preset") << "10" << QStringList{two, ten, thirty, none} << 1;
    QTest::newRow("none") << "0" << QStringList{two, ten, thirty, none} << 3;
    QTest::newRow("1") << "1" << QStringList{QStringLiteral("Сканировать до 1 мин"), two, ten, thirty, none} << 0;
    QTest::newRow("5") << "5" << QStringList{two, QStringLiteral("Сканировать до 5 мин"), ten, thirty, none} << 1;
    QTest::newRow("15") << "15" << QStringList{two, ten, QStringLiteral("Сканировать до 15 мин"), thirty, none} << 2;
    QTest::newRow("45") << "45" << QStringList{two, ten, thirty, QStringLiteral("Сканировать до 45 мин"), none} << 3;
    QTest::newRow("text") << "\"5\"" << QStringList{two, ten, thirty, none} << 0;
    QTest::newRow("fraction") << "2.5" << QStringList{two, ten, thirty, none} << 0;
  }
  void limitMenu() {
    QFETCH(QString, stored);
    QFETCH(QStringList, items);
    QFETCH(int, selected);
    GuiTest::replaceSettings("{\"networkScanLimitMinutes\": " + stored.toStdString() + "}");
    Fixture f;
    f.table = {sshfs("/mnt/a")};
    SettingsWindowController c(tree->service(), f.seams());
    SettingsTest::open(c, Section::index);
    auto* combo = SettingsTest::control<QComboBox>(c, "networkScanLimitMinutes");
    QVERIFY(combo);
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
    QCOMPARE(shown, items);
    QCOMPARE(combo->currentIndex(), selected);
    // Choosing stores the item's minutes.
    combo->setCurrentIndex(combo->count() - 1);
    emit combo->activated(combo->count() - 1);
    QCOMPARE(platform::Defaults::shared().integer("networkScanLimitMinutes"), std::optional<int64_t>(0));
  }

  // The list: mounted network volumes, then the index's, then stored
  // results, then folder choices, each mount once and in that order; the
  // mount button reads the stored address; a volume switched off or network
  // indexing off reads "сканирование выключено".
  void cardFromFixtures() {
    Fixture f;
    f.table = {sshfs("/mnt/b"), sshfs("/mnt/a"), {"/media/usb", "vfat", "/dev/sdb1", "/"}};
    f.indexVolumes = {networkVolume("/mnt/b", true), networkVolume("/srv/c", false),
                      {"/data", "/data", "data", false, "ext4", true, ""}};
    f.states["/mnt/a"] = {IndexController::VolumeIndexState::scanning, 42, ago(75)};
    NetworkIndexInfo::store(result(3, ago(60)), "/srv/c");
    NetworkIndexInfo::store(result(9, ago(60), true, 2), "/srv/e");
    Scanner::setSelectedPaths({"/srv/e/x"}, "/srv/e");
    Scanner::setSelectedPaths({"/srv/f/x", "/srv/f/y"}, "/srv/f/");
    auto& store = platform::Defaults::shared();
    store.set("networkVolumeSources", nlohmann::json{{"/srv/e", "smb://nas/e"}, {"/srv/c", 7}});
    store.set("indexNetworkVolumes", true);
    store.set("excludedVolumes", nlohmann::json::array({"/mnt/b"}));

    SettingsWindowController c(tree->service(), f.seams());
    SettingsTest::open(c, Section::index);
    QCOMPARE(titles(c), (QStringList{"a", "b", "c", "e", "f"}));
    QCOMPARE(row(c, "a")->status()->text(), QStringLiteral("идёт сканирование · 42 записи · 1 мин 15 с"));
    QCOMPARE(row(c, "b")->status()->text(), QStringLiteral("сканирование выключено"));
    QCOMPARE(row(c, "c")->status()->text(), QStringLiteral("завершено · 3 записи · сегодня в 11:59"));
    QCOMPARE(row(c, "e")->status()->text(),
             QStringLiteral("просканировано не всё · 9 записей · ограничение: 2 мин"));
    QCOMPARE(row(c, "f")->status()->text(), QStringLiteral("нет связи"));
    QCOMPARE(row(c, "a")->scope(), QStringLiteral("Весь диск"));
    QCOMPARE(row(c, "e")->scope(), QStringLiteral("Выбранные папки: 1"));
    QCOMPARE(row(c, "f")->scope(), QStringLiteral("Выбранные папки: 2"));
    // Mounted volumes get the switch and two buttons, the others a mount
    // button that names whether an address is stored.
    QVERIFY(!mountButton(row(c, "a")));
    auto* bSwitch = row(c, "b")->control()->findChild<QCheckBox*>();
    QVERIFY(bSwitch && !bSwitch->isChecked());
    QCOMPARE(mountButton(row(c, "c"))->text(), QStringLiteral("Смонтировать…"));
    QCOMPARE(mountButton(row(c, "e"))->text(), QStringLiteral("Смонтировать"));
    QCOMPARE(mountButton(row(c, "e"))->objectName(), QStringLiteral("networkConnect|/srv/e|smb://nas/e"));
    QVERIFY(!SettingsTest::control<QWidget>(c, "networkOffNote"));

    store.set("indexNetworkVolumes", false);
    c.rebuildContent();
    for (auto* r : rows(c)) QCOMPARE(r->status()->text(), QStringLiteral("сканирование выключено"));
    QVERIFY(SettingsTest::control<QWidget>(c, "networkOffNote"));
  }

  // Nothing anywhere: the one sentence, no time-limit row. Damaged values of
  // every key read as empty or as their defaults.
  void emptyAndDamaged() {
    GuiTest::replaceSettings(
        R"({"networkVolumeSources": ["x"], "excludedVolumes": "/mnt/a", "networkIndexInfo": {"/srv/z": 3},
            "networkScanLimitMinutes": [1], "indexNetworkVolumes": "yes"})");
    Fixture f;
    {
      SettingsWindowController c(tree->service(), f.seams());
      SettingsTest::open(c, Section::index);
      QVERIFY(SettingsTest::control<QWidget>(c, "noNetworkVolumes"));
      QVERIFY(!SettingsTest::control<QComboBox>(c, "networkScanLimitMinutes"));
    }
    f.table = {sshfs("/mnt/a")};
    SettingsWindowController c(tree->service(), f.seams());
    SettingsTest::open(c, Section::index);
    QCOMPARE(titles(c), QStringList{"a"});
    auto* enabled = row(c, "a")->control()->findChild<QCheckBox*>();
    QVERIFY(enabled && enabled->isChecked());
    QCOMPARE(row(c, "a")->status()->text(), QStringLiteral("сканирование выключено"));
    QCOMPARE(SettingsTest::control<QComboBox>(c, "networkScanLimitMinutes")->currentIndex(), 0);
  }

  // The address dialog and the mount buttons. Only a strict "smb://" address
  // with a host reaches the mounter, blanks encoded; a password is never
  // stored or handed on; the address is stored under the mount's exact
  // bytes, whatever they hold.
  void addresses_data() {
    QTest::addColumn<QByteArray>("mount");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");   // empty: nothing stored
    QTest::addColumn<QString>("mounted");  // empty: nothing mounted
    QTest::newRow("plain") << QByteArray("/mnt/s") << "smb://nas/Share" << "smb://nas/Share" << "smb://nas/Share";
    QTest::newRow("two slashes") << QByteArray("/mnt/s") << "  //nas/Share\n" << "smb://nas/Share"
                                 << "smb://nas/Share";
    QTest::newRow("password") << QByteArray("/mnt/s") << "smb://me:secret@nas/Share" << "smb://me@nas/Share"
                              << "smb://me@nas/Share";
    QTest::newRow("password behind the prefilled scheme")
        << QByteArray("/mnt/s") << "smb:////me:secret@nas/Share" << "smb:////me@nas/Share" << "";
    QTest::newRow("blanks") << QByteArray("/mnt/My Disk") << "smb://nas/My Share" << "smb://nas/My Share"
                            << "smb://nas/My%20Share";
    QTest::newRow("bar and bad bytes in the mount")
        << QByteArray("/mnt/a|b\"c\xff") << "smb://nas/x|y" << "smb://nas/x|y" << "smb://nas/x%7Cy";
    QTest::newRow("another scheme") << QByteArray("/mnt/s") << "http://evil/x" << "" << "";
    QTest::newRow("no host") << QByteArray("/mnt/s") << "smb:///share" << "smb:///share" << "";
    QTest::newRow("bad host") << QByteArray("/mnt/s") << "smb://a b/share" << "smb://a b/share" << "";
    QTest::newRow("control character") << QByteArray("/mnt/s") << "smb://nas/a\tb" << "smb://nas/a\tb" << "";
  }
  void addresses() {
    QFETCH(QByteArray, mount);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, mounted);
    const std::string m = mount.toStdString();
    Fixture f;
    NetworkIndexInfo::store(result(3, ago(60)), m);
    SettingsWindowController c(tree->service(), f.seams());
    SettingsTest::open(c, Section::index);
    QCOMPARE(rows(c).size(), size_t(1));
    QPushButton* button = mountButton(rows(c).front());
    QCOMPARE(button->text(), QStringLiteral("Смонтировать…"));
    button->click();
    QVERIFY(typeAddress(c, typed));
    const auto all = sources();
    if (stored.isEmpty()) {
      QVERIFY(all.empty());
    } else {
      QCOMPARE(all.size(), size_t(1));
      QCOMPARE(QByteArray::fromStdString(all.begin()->first), mount);
      QCOMPARE(QString::fromStdString(all.begin()->second), stored);
    }
    QCOMPARE(f.mounted->size(), size_t(mounted.isEmpty() ? 0 : 1));
    if (!mounted.isEmpty()) QCOMPARE(QString::fromStdString(f.mounted->front()), mounted);

    // The rebuilt row acts on the stored address without asking again,
    // when it is one that can be mounted.
    f.mounted->clear();
    QPushButton* again = mountButton(rows(c).front());
    QCOMPARE(again->text(), mounted.isEmpty() ? QStringLiteral("Смонтировать…") : QStringLiteral("Смонтировать"));
    if (mounted.isEmpty()) return;
    again->click();
    QVERIFY(!c.currentDialog());
    QCOMPARE(*f.mounted, std::vector<std::string>{mounted.toStdString()});
  }

  // A stored address with a password or another scheme, edited into the
  // store by hand, is never handed on as it is.
  void storedAddresses() {
    Fixture f;
    NetworkIndexInfo::store(result(3, ago(60)), "/mnt/p");
    NetworkIndexInfo::store(result(3, ago(60)), "/mnt/q");
    platform::Defaults::shared().set("networkVolumeSources",
                                     nlohmann::json{{"/mnt/p", "smb://me:pw@nas/p"}, {"/mnt/q", "file:///etc"}});
    SettingsWindowController c(tree->service(), f.seams());
    SettingsTest::open(c, Section::index);
    QPushButton* p = mountButton(row(c, "p"));
    QCOMPARE(p->objectName(), QStringLiteral("networkConnect|/mnt/p|smb://me@nas/p"));
    p->click();
    QCOMPARE(*f.mounted, std::vector<std::string>{"smb://me@nas/p"});
    QPushButton* q = mountButton(row(c, "q"));
    QCOMPARE(q->text(), QStringLiteral("Смонтировать…"));
    q->click();
    QVERIFY(c.currentDialog());
    c.currentDialog()->answer(1);
    QCOMPARE(f.mounted->size(), size_t(1));
  }

  // A refresh while the address dialog is open: the page is rebuilt (the
  // button that opened the dialog goes), the dialog stays and its answer is
  // stored for the mount it was opened for.
  void rebuildUnderTheDialog() {
    Fixture f;
    NetworkIndexInfo::store(result(3, ago(60)), "/mnt/s");
    SettingsWindowController c(tree->service(), f.seams());
    SettingsTest::open(c, Section::index);
    QPointer<QPushButton> button = mountButton(rows(c).front());
    button->click();
    MessageDialog* dialog = c.currentDialog();
    QVERIFY(dialog);
    c.rebuildContent();
    NetworkIndexInfo::store(result(4, ago(30)), "/mnt/s");
    c.refreshTick();
    QTRY_VERIFY(!button);
    QVERIFY(typeAddress(c, QStringLiteral("smb://nas/s")));
    QCOMPARE(sources(), (std::map<std::string, std::string>{{"/mnt/s", "smb://nas/s"}}));
    QCOMPARE(*f.mounted, std::vector<std::string>{"smb://nas/s"});
  }

  // "Выбрать папки…": the panel starts at the mount, its choice is stored
  // for the mount (also when the page was rebuilt meanwhile), network
  // indexing goes on, and the rebuild question follows.
  void folderChoice() {
    TempDir share;
    share.mkdir("share/one");
    share.mkdir("share/two");
    const std::string mount = share / "share";
    Fixture f;
    f.table = {sshfs(mount)};
    SettingsWindowController c(tree->service(), f.seams());
    SettingsTest::open(c, Section::index);
    auto* choose = rows(c).front()->control()->findChild<QPushButton*>(QStringLiteral("networkChoose|") +
                                                                        QString::fromStdString(mount));
    QVERIFY(choose);
    choose->click();
    QTRY_VERIFY(c.folderPanel());
    QFileDialog* panel = c.folderPanel();
    QCOMPARE(QFile::encodeName(panel->directory().absolutePath()).toStdString(), mount);
    QVERIFY(panel->windowTitle().contains(QStringLiteral("«share»")));
    c.rebuildContent();
    // Two folders picked in the panel's list, as the user does.
    auto* list = panel->findChild<QListView*>(QStringLiteral("listView"));
    QVERIFY(list);
    QTRY_COMPARE(list->model()->rowCount(list->rootIndex()), 2);
    list->selectAll();
    QTRY_VERIFY(list->selectionModel()->selectedRows().size() == 2);
    static_cast<QDialog*>(panel)->accept();
    QCOMPARE(Scanner::selectedPaths(mount), (std::optional<std::vector<std::string>>{{mount + "/one", mount + "/two"}}));
    QCOMPARE(platform::Defaults::shared().boolValue("indexNetworkVolumes"), std::optional<bool>(true));
    MessageDialog* question = c.currentDialog();
    QVERIFY(question);
    QCOMPARE(question->message(), QStringLiteral("Перестроить сейчас?"));
    QCOMPARE(rows(c).front()->scope(), QStringLiteral("Выбранные папки: 2"));
    question->answer(1);

    // "Весь диск" takes the choice back, switches the volume and network
    // indexing on and asks nothing.
    platform::Defaults::shared().set("excludedVolumes", nlohmann::json::array({mount}));
    platform::Defaults::shared().set("indexNetworkVolumes", false);
    c.rebuildContent();
    auto* whole = rows(c).front()->control()->findChild<QPushButton*>(QStringLiteral("networkWhole|") +
                                                                       QString::fromStdString(mount));
    whole->click();
    QVERIFY(!Scanner::selectedPaths(mount));
    QVERIFY(Scanner::storedStringList("excludedVolumes").empty());
    QCOMPARE(platform::Defaults::shared().boolValue("indexNetworkVolumes"), std::optional<bool>(true));
    QVERIFY(!c.currentDialog());
    QCOMPARE(rows(c).front()->scope(), QStringLiteral("Весь диск"));
  }

  // The Rules page's switch: on with two mounted network volumes and no
  // choice asks, and "Выбрать папки…" opens the panel for the first; a
  // choice made before, or switching off, asks nothing.
  void networkSwitch() {
    Fixture f;
    f.table = {sshfs("/mnt/b"), sshfs("/mnt/a")};
    SettingsWindowController c(tree->service(), f.seams());
    SettingsTest::open(c, Section::rules);
    auto* toggle = SettingsTest::control<QCheckBox>(c, "indexNetworkVolumes");
    QVERIFY(toggle);
    toggle->click();
    QCOMPARE(platform::Defaults::shared().boolValue("indexNetworkVolumes"), std::optional<bool>(true));
    MessageDialog* dialog = c.currentDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->message(), QStringLiteral("Индексировать весь диск или только выбранные папки?"));
    dialog->answer(1);
    QTRY_VERIFY(c.folderPanel());
    QVERIFY(c.folderPanel()->windowTitle().contains(QStringLiteral("«a»")));
    c.folderPanel()->reject();
    QTRY_VERIFY(!c.folderPanel());

    c.rebuildContent();
    toggle = SettingsTest::control<QCheckBox>(c, "indexNetworkVolumes");
    toggle->click();
    QCOMPARE(platform::Defaults::shared().boolValue("indexNetworkVolumes"), std::optional<bool>(false));
    QVERIFY(!c.currentDialog());
    Scanner::setSelectedPaths({"/mnt/b/x"}, "/mnt/b");
    toggle->click();
    QCOMPARE(platform::Defaults::shared().boolValue("indexNetworkVolumes"), std::optional<bool>(true));
    QVERIFY(!c.currentDialog());
  }
};

QTEST_MAIN(NetworkVolumesTest)
#include "NetworkVolumes_test.moc"
