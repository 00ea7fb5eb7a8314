// The Index page (figures, the saved-time estimate, rebuilding, compacting,
// showing and deleting the index file) and the Access page (the states of
// the folders and volumes, the home folder's folders that cannot be read,
// what a check found, remounting a network volume the index knows, and
// probes that never come back).
#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <future>

#include "gui/GuiTest.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Paths.h"
#include "prefs/ChangeNotifications.h"
#include "prefs/IndexStats.h"
#include "service/IndexController.h"
#include "settings/IndexPage.h"
#include "settings/SettingsRowView.h"
#include "settings/SettingsTest.h"
#include "support/TempDir.h"

using Section = SettingsWindowController::Section;

namespace {

using namespace std::chrono_literals;

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

SettingsRowView* rowTitled(SettingsWindowController& c, const QString& title) {
  for (auto* r : c.window()->page()->findChildren<SettingsRowView*>())
    if (r->title() == title) return r;
  return nullptr;
}

// The value a value row shows, or the state an access row shows.
QString shown(SettingsRowView* row, const char* name) {
  if (!row) return QStringLiteral("no row");
  auto* label = row->findChild<QLabel*>(QString::fromUtf8(name));
  return label ? label->text() : QStringLiteral("no label");
}

QPushButton* button(SettingsWindowController& c, const QString& name) {
  return SettingsTest::control<QPushButton>(c, name);
}

Volume indexVolume(const std::string& mount, bool network, bool available, const std::string& source) {
  Volume v;
  v.id = v.mount = mount;
  v.name = mount.substr(mount.find_last_of('/') + 1);
  v.isNetwork = network;
  v.fileSystem = network ? "cifs" : "ext4";
  v.isAvailable = available;
  v.source = source;
  return v;
}

}  // namespace

class IndexAccessPagesTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TestService> tree;

 private slots:
  void initTestCase() {
    GuiTest::initEnvironment();
    // More than 100 entries: the exit save writes only such an index.
    std::vector<std::string> files;
    for (int i = 0; i < 120; ++i) files.push_back("f/" + std::to_string(i) + ".txt");
    tree = std::make_unique<TestService>(files);
    tree->install();
  }
  void cleanupTestCase() { tree.reset(); }
  void init() {
    GuiTest::resetSettings();
    qunsetenv("VNT_FAKE_NOFDA");
  }

  void savedTime() {
    const std::pair<int64_t, const char*> cases[] = {{0, "0 с"},       {46, "46 с"},     {59, "59 с"},
                                                     {60, "1 мин"},    {3599, "59 мин"}, {3600, "1.0 ч"},
                                                     {3660, "1.0 ч"},  {5400, "1.5 ч"}};
    for (const auto& [s, text] : cases) QCOMPARE(QString::fromStdString(IndexStats::savedTimeText(s)), QString::fromUtf8(text));
  }

  void sizes() {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0 байт"},        {1, "1 байт"},         {2, "2 байта"},       {5, "5 байт"},
        {11, "11 байт"},      {999, "999 байт"},     {1000, "1 КБ"},       {532'400, "532 КБ"},
        {1'500'000, "1,5 МБ"}, {2'000'000, "2 МБ"}, {1'234'567'890, "1,23 ГБ"}};
    for (const auto& [n, text] : cases)
      QCOMPARE(IndexPage::byteCountText(n), QString::fromUtf8(text));
  }

  // The figures: entries, folders, volumes, and this run's searches.
  void figures() {
    IndexStats::shared().registerSearch();
    IndexStats::shared().registerSearch();
    SettingsWindowController c(tree->service());
    SettingsTest::open(c, Section::index);
    QCOMPARE(shown(rowTitled(c, QStringLiteral("Записей в индексе")), "value"),
             QString::fromStdString(IndexController::fmt(tree->service().totalCount())));
    QCOMPARE(shown(rowTitled(c, QStringLiteral("Локаций")), "value"), QStringLiteral("1"));
    QCOMPARE(shown(rowTitled(c, QStringLiteral("Поисков с момента запуска")), "value"),
             QString::number(IndexStats::shared().searches()));
    QVERIFY(shown(rowTitled(c, QStringLiteral("Сэкономлено времени (примерно)")), "value").endsWith(QStringLiteral(" с")));

    // The pause switch stores its key and has the search window re-read it.
    QSignalSpy columns(&ChangeNotifications::shared(), &ChangeNotifications::columnsChanged);
    SettingsTest::control<QCheckBox>(c, "pauseIndexUpdates")->click();
    QCOMPARE(platform::Defaults::shared().boolValue("pauseIndexUpdates"), std::optional<bool>(true));
    QCOMPARE(columns.count(), 1);
  }

  // "Удалить…" removes only the file, and no save brings the old index
  // back; "Сжать…" then asks about zero bytes and rebuilds, which writes
  // the file again.
  void deleteThenCompact() {
    const std::string file = tree->snapshotPath();
    SettingsWindowController c(tree->service());
    SettingsTest::open(c, Section::index);
    button(c, "rebuildIndex")->click();
    QTRY_VERIFY_WITH_TIMEOUT(exists(file) && !tree->service().isScanning(), 20000);
    const int64_t entries = tree->service().totalCount();

    button(c, "deleteIndex")->click();
    MessageDialog* dialog = c.currentDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->message(), QStringLiteral("Удалить индекс?"));
    dialog->answer(0);
    QVERIFY(!exists(file));
    QCOMPARE(shown(rowTitled(c, QStringLiteral("Записей в индексе")), "value"),
             QString::fromStdString(IndexController::fmt(entries)));
    tree->service().saveNow();
    QVERIFY(!exists(file));

    button(c, "compactIndex")->click();
    dialog = c.currentDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->message(), QStringLiteral("Сжать индекс?"));
    QVERIFY(dialog->informativeText().startsWith(QStringLiteral("Индекс сейчас 0 байт. Пересборка")));
    dialog->answer(0);
    QTRY_VERIFY_WITH_TIMEOUT(exists(file) && !tree->service().isScanning(), 20000);
    tree->service().drainForTesting();
    ::unlink(file.c_str());
    tree->service().saveNow();
    QVERIFY(exists(file));
  }

  // "Показать" without a file manager on the bus opens the index's folder.
  void reveal() {
    OpenedUrls opened;
    SettingsWindowController c(tree->service());
    SettingsTest::open(c, Section::index);
    button(c, "revealIndex")->click();
    const std::string path = tree->service().indexPath();
    const std::string folder = path.substr(0, path.find_last_of('/'));
    QTRY_VERIFY_WITH_TIMEOUT(!opened.urls.isEmpty(), 30000);
    QCOMPARE(QFile::encodeName(opened.urls.front().toLocalFile()).toStdString(), folder);
  }

  // The page says what holds on Linux: access is the account's own, each
  // folder row tells whether it reads; under VNT_FAKE_NOFDA access and the
  // three folders read "Не выдано". Every button checks again.
  void folderStates() {
    {
      SettingsWindowController c(tree->service());
      SettingsTest::open(c, Section::access);
      QCOMPARE(shown(rowTitled(c, QStringLiteral("Доступ к файлам")), "accessState"), QStringLiteral("Выдано"));
      QVERIFY(!rowTitled(c, QStringLiteral("Полный доступ к диску")));
    }
    qputenv("VNT_FAKE_NOFDA", "1");
    SettingsWindowController c(tree->service());
    SettingsTest::open(c, Section::access);
    for (const char* title : {"Доступ к файлам", "Рабочий стол", "Документы", "Загрузки"})
      QCOMPARE(shown(rowTitled(c, QString::fromUtf8(title)), "accessState"), QStringLiteral("Не выдано"));
    QVERIFY(rowTitled(c, QStringLiteral("Документы"))->detail().endsWith(
        QStringLiteral("не читается: у вашей учётной записи нет прав на неё.")));
    QStringList buttons;
    for (auto* b : c.window()->page()->findChildren<QPushButton*>()) buttons << b->text();
    QCOMPARE(buttons, QStringList(6, QStringLiteral("Проверить")));
    QVERIFY(!SettingsTest::control<QWidget>(c, "onboardingIntro"));
    c.show(true);
    QVERIFY(SettingsTest::control<QWidget>(c, "onboardingIntro"));
    c.rebuildContent();
    QVERIFY(SettingsTest::control<QWidget>(c, "onboardingIntro"));
    c.show(false);
    QVERIFY(!SettingsTest::control<QWidget>(c, "onboardingIntro"));
    qunsetenv("VNT_FAKE_NOFDA");
  }

  // The folders of the home folder that cannot be read are named, and a
  // check says at once that it runs, then when it ran and what it found.
  void checkShowsItsOutcome() {
    const std::string home = platform::homeDir();
    auto prompted = std::make_shared<std::atomic<int>>(0);
    SettingsWindowController::Seams seams;
    seams.probe = [home] {
      VolumeProbe::Result r;
      r.network = {{"nas", "/mnt/nas", true, false}};
      r.closedFolders = {home + "/secret"};
      return r;
    };
    seams.prompts = [prompted] { ++*prompted; };
    seams.now = [] { return std::chrono::system_clock::from_time_t(1700000000); };
    SettingsWindowController c(tree->service(), seams);
    SettingsTest::open(c, Section::access);
    QTRY_COMPARE(c.closedFolders().size(), size_t(1));
    QTRY_COMPARE(rowTitled(c, QStringLiteral("Закрытые папки"))->detail(),
                 QStringLiteral("Не читаются: ~/secret. Их файлов нет в поиске."));
    QCOMPARE(shown(rowTitled(c, QStringLiteral("Закрытые папки")), "accessState"), QStringLiteral("Не выдано"));
    QVERIFY(!SettingsTest::control<QLabel>(c, "checkOutcome"));

    button(c, "checkAccess")->click();
    auto* outcome = SettingsTest::control<QLabel>(c, "checkOutcome");
    QVERIFY(outcome);
    QCOMPARE(outcome->text(), QStringLiteral("Проверяю, что программа может прочитать…"));
    const QString at = QDateTime::fromSecsSinceEpoch(1700000000).toString(QStringLiteral("HH:mm:ss"));
    QTRY_COMPARE(SettingsTest::control<QLabel>(c, "checkOutcome")->text(),
                 QStringLiteral("Проверено в %1: не читаются — ~/secret, nas.").arg(at));
    QCOMPARE(prompted->load(), 1);

    if (geteuid() != 0) {
      TempDir dir;
      dir.mkdir("open");
      dir.mkdir("shut");
      dir.write("file", "x");
      chmod((dir / "shut").c_str(), 0);
      QCOMPARE(VolumeProbe::closedFolders(dir.path()), std::vector<std::string>{dir / "shut"});
      chmod((dir / "shut").c_str(), 0700);
    }
  }

  // The volumes as the probe found them, and the network volumes of the
  // index that are not mounted: a row each, between the network and the
  // external row (one the index still takes for mounted counts when the
  // mount table no longer has it); "Подключить" only for an SMB address,
  // without its password.
  void volumes() {
    auto mounted = std::make_shared<std::vector<std::string>>();
    SettingsWindowController::Seams seams;
    seams.probe = [] {
      VolumeProbe::Result r;
      r.network = {{"a", "/mnt/a", true, true}, {"b", "/mnt/b", true, false}};
      return r;
    };
    seams.indexVolumes = [] {
      return std::vector<Volume>{indexVolume("/mnt/nas", true, false, "//me:pw@nas/share"),
                                 indexVolume("/mnt/fuse", true, false, "me@host:/x"),
                                 indexVolume("/media/usb", false, false, "/dev/sdb1"),
                                 indexVolume("/mnt/up", true, true, "//nas/up"),
                                 indexVolume("/mnt/gone", true, true, "//nas/gone")};
    };
    seams.mount = [mounted](const std::string& address) { mounted->push_back(address); };
    seams.mountTable = [] { return std::vector<platform::MountEntry>{{"/mnt/up", "cifs", "//nas/up", "/"}}; };
    SettingsWindowController c(tree->service(), seams);
    SettingsTest::open(c, Section::access);
    QTRY_COMPARE(c.cachedNetwork().size(), size_t(2));
    SettingsRowView* network = rowTitled(c, QStringLiteral("Сетевые папки"));
    QVERIFY(network);
    QCOMPARE(network->detail(), QStringLiteral("Подключено: a, b (нет доступа)"));
    QCOMPARE(shown(network, "accessState"), QStringLiteral("Не выдано"));
    SettingsRowView* external = rowTitled(c, QStringLiteral("Внешние диски"));
    QCOMPARE(external->detail(), QStringLiteral("Внешние диски и флешки не подключены."));
    QCOMPARE(shown(external, "accessState"), QStringLiteral("Не запрашивалось"));

    QStringList titles;
    for (auto* r : c.window()->page()->findChildren<SettingsRowView*>()) titles << r->title();
    const qsizetype at = titles.indexOf(QStringLiteral("Сетевые папки"));
    QCOMPARE(titles.mid(at, 5), (QStringList{"Сетевые папки", "«nas» — не подключена", "«fuse» — не подключена",
                                             "«gone» — не подключена", "Внешние диски"}));
    SettingsRowView* nas = rowTitled(c, QStringLiteral("«nas» — не подключена"));
    QCOMPARE(nas->detail(), QStringLiteral("//me@nas/share"));
    QVERIFY(!rowTitled(c, QStringLiteral("«fuse» — не подключена"))->control());
    QVERIFY(!rowTitled(c, QStringLiteral("«up» — не подключена")));
    auto* connectButton = qobject_cast<QPushButton*>(nas->control());
    QVERIFY(connectButton);
    QCOMPARE(connectButton->text(), QStringLiteral("Подключить"));
    connectButton->click();
    QCOMPARE(*mounted, std::vector<std::string>{"smb://me@nas/share"});
  }

  // "Проверить" whose probe never comes back: the window goes on (the page
  // is rebuilt a second later), and no second probe starts behind it.
  void hangingProbe() {
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    auto prompted = std::make_shared<std::atomic<int>>(0);
    platform::ManualClock clock;
    SettingsWindowController::Seams seams;
    seams.clock = &clock;
    seams.probe = [] {
      VolumeProbe::Result r;
      r.volumes.push_back(indexVolume("/mnt/probed", false, true, ""));
      return r;
    };
    seams.prompts = [open, prompted] {
      ++*prompted;
      open.wait();
    };
    SettingsWindowController c(tree->service(), seams);
    SettingsTest::open(c, Section::access);
    QTRY_COMPARE(c.probedVolumes().size(), size_t(1));
    QSignalSpy rebuilt(&c, &SettingsWindowController::contentRebuilt);
    button(c, "checkAccess")->click();
    QCOMPARE(rebuilt.count(), 1);
    QTRY_COMPARE(prompted->load(), 1);
    clock.advance(999ms);
    QCOMPARE(rebuilt.count(), 1);
    clock.advance(1ms);
    QCOMPARE(rebuilt.count(), 2);
    button(c, "checkAccess")->click();
    clock.advance(1s);
    QCOMPARE(rebuilt.count(), 4);
    QCOMPARE(prompted->load(), 1);
    QCOMPARE(c.volumeProbe().started(), 2);
    gate.set_value();
    QTRY_VERIFY(!c.volumeProbe().running());
  }
};

QTEST_MAIN(IndexAccessPagesTest)
#include "IndexAccessPages_test.moc"
