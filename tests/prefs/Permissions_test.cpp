// Access checks on Linux facts: the testing switch, the user's own folder
// names, volumes from a mount table, and probes of a mount that never
// answers.
#include <QTest>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "gui/GuiTest.h"
#include "indexing/VolumeScanner.h"
#include "platform/Diary.h"
#include "prefs/Permissions.h"
#include "support/TempDir.h"

using Permissions::State;

namespace {

// A private home with the user's folder settings in it, for one test.
struct Home {
  TempDir dir;
  std::string savedConfig = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  explicit Home(const std::string& dirsFile) {
    setenv("HOME", dir.path().c_str(), 1);
    dir.write(".config/user-dirs.dirs", dirsFile);
    setenv("XDG_CONFIG_HOME", (dir / ".config").c_str(), 1);
  }
  ~Home() { setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1); }
  std::string operator/(const std::string& rel) const { return dir / rel; }
};

const char* const kRussianDirs =
    "XDG_DESKTOP_DIR=\"$HOME/Рабочий стол\"\nXDG_DOCUMENTS_DIR=\"$HOME/Документы\"\n"
    "XDG_DOWNLOAD_DIR=\"$HOME/Загрузки\"\n";

struct SeamsBack {
  Permissions::Seams saved = Permissions::seams();
  ~SeamsBack() { Permissions::seams() = saved; }
};

struct FakeNoAccess {
  explicit FakeNoAccess(bool on) {
    if (on) setenv("VNT_FAKE_NOFDA", "", 1);
    else unsetenv("VNT_FAKE_NOFDA");
  }
  ~FakeNoAccess() { unsetenv("VNT_FAKE_NOFDA"); }
};

}  // namespace

class PermissionsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { GuiTest::initEnvironment(); }

  void states() {
    QCOMPARE(Permissions::label(State::granted), QStringLiteral("Выдано"));
    QCOMPARE(Permissions::label(State::denied), QStringLiteral("Не выдано"));
    QCOMPARE(Permissions::label(State::notAsked), QStringLiteral("Не запрашивалось"));
  }

  // The switch denies full access and the protected folders, by the user's
  // own folder names and by the three English names, whether or not they
  // exist; other folders keep their real answer.
  void switchAndFolders_data() {
    QTest::addColumn<bool>("fake");
    QTest::addColumn<QString>("rel");
    QTest::addColumn<int>("expected");
    const int g = int(State::granted), d = int(State::denied), n = int(State::notAsked);
    QTest::newRow("real: own desktop") << false << "Рабочий стол" << g;
    QTest::newRow("real: missing Desktop") << false << "Desktop" << n;
    QTest::newRow("real: missing downloads") << false << "Загрузки" << n;
    QTest::newRow("real: a file") << false << "note.txt" << n;
    QTest::newRow("real: locked folder") << false << "locked" << (geteuid() == 0 ? g : d);
    QTest::newRow("fake: own desktop") << true << "Рабочий стол" << d;
    QTest::newRow("fake: own documents") << true << "Документы" << d;
    QTest::newRow("fake: missing Desktop") << true << "Desktop" << d;
    QTest::newRow("fake: Downloads deeper, slash") << true << "x/Downloads/" << d;
    QTest::newRow("fake: other folder") << true << "Проекты" << g;
    QTest::newRow("fake: other missing") << true << "Music" << n;
  }
  void switchAndFolders() {
    QFETCH(bool, fake);
    QFETCH(QString, rel);
    QFETCH(int, expected);
    Home home(kRussianDirs);
    home.dir.mkdir("Рабочий стол");
    home.dir.mkdir("Документы");
    home.dir.mkdir("Проекты");
    home.dir.mkdir("locked");
    home.dir.write("note.txt", "x");
    chmod((home / "locked").c_str(), 0);
    FakeNoAccess env(fake);
    QCOMPARE(Permissions::fullDiskAccess(), fake ? State::denied : State::granted);
    QCOMPARE(Permissions::bannerText().has_value(), fake);
    QCOMPARE(int(Permissions::folderAccess(home / rel.toStdString())), expected);
    chmod((home / "locked").c_str(), 0700);
  }

  // A home without its download folder: the prompts try the folders that
  // exist, then the volumes, and say how many in the log.
  void promptsLeaveOutMissingFolders() {
    Home home("");
    home.dir.mkdir("Desktop");
    home.dir.mkdir("Documents");
    TempDir mnt;
    mnt.mkdir("share");
    SeamsBack back;
    std::vector<Volume> vols(2);
    vols[0].mount = "/";
    vols[1].mount = mnt / "share";
    vols[1].isNetwork = true;
    Permissions::seams().discover = [vols] { return vols; };
    QCOMPARE(Permissions::protectedFolders(),
             (std::vector<std::string>{home / "Desktop", home / "Documents", home / "Downloads"}));
    const auto tried = Permissions::requestFolderPrompts();
    QCOMPARE(tried, (std::vector<std::string>{home / "Desktop", home / "Documents", mnt / "share"}));
    QVERIFY(readFile(Diary::path()).find("опрошены папки: 3\n") != std::string::npos);
  }

  // Volumes from a mount table: "/" left out, named by the mount point's
  // last component, sorted bytewise, network from the table, accessible when
  // the folder lists.
  void volumesFromMountTable() {
    TempDir dir;
    dir.mkdir("b share");
    const std::vector<platform::MountEntry> table = {
        {"/", "ext4", "/dev/sda1", "/"},
        {"/media/u/Zeta", "ext4", "/dev/sdb1", "/"},
        {dir / "b share", "cifs", "//nas/b", "/"},
        {"/nowhere/odd\xff", "nfs4", "nas:/odd", "/"},
        {"/media/u/Mivol tools", "ext4", "/dev/sdc1", "/"},
        {"/proc", "proc", "proc", "/"},
    };
    SeamsBack back;
    Permissions::seams().discover = [table] { return VolumeScanner::discover(table, ""); };
    const auto vols = Permissions::mountedVolumes();
    QCOMPARE(vols.size(), size_t(3));
    QCOMPARE(vols[0].name, std::string("Zeta"));
    QCOMPARE(vols[0].path, std::string("/media/u/Zeta"));
    QVERIFY(!vols[0].isNetwork && !vols[0].accessible);
    QCOMPARE(vols[1].name, std::string("b share"));
    QVERIFY(vols[1].isNetwork && vols[1].accessible);
    QCOMPARE(vols[2].name, std::string("odd\xff"));
    QVERIFY(vols[2].isNetwork && !vols[2].accessible);
    QCOMPARE(Permissions::networkVolumes().size(), size_t(2));
    QCOMPARE(Permissions::externalVolumes().size(), size_t(1));
    QCOMPARE(Permissions::externalVolumes()[0].name, std::string("Zeta"));
  }

  // A mount that never answers: the first probe gives up at the bound, later
  // ones answer at once without a second thread, and once the mount answers
  // it is probed again.
  void stuckMountAnswersWithinTheBound() {
    struct Gate {
      std::mutex mu;
      std::condition_variable cv;
      bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto returned = std::make_shared<std::atomic<int>>(0);
    SeamsBack back;
    std::vector<Volume> vols(1);
    vols[0].mount = "/mnt/dead";
    vols[0].isNetwork = true;
    Permissions::seams().discover = [vols] { return vols; };
    Permissions::seams().probeSeconds = 0.2;
    Permissions::seams().canList = [gate, calls, returned](const std::string&) {
      ++*calls;
      std::unique_lock lk(gate->mu);
      gate->cv.wait(lk, [&] { return gate->open; });
      ++*returned;
      return true;
    };
    for (int i = 0; i < 3; ++i) {
      const auto v = Permissions::mountedVolumes();
      QCOMPARE(v.size(), size_t(1));
      QVERIFY(!v[0].accessible);
    }
    QCOMPARE(Permissions::folderAccess("/mnt/dead"), State::denied);
    QCOMPARE(calls->load(), 1);
    {
      std::lock_guard lk(gate->mu);
      gate->open = true;
    }
    gate->cv.notify_all();
    QTRY_COMPARE(returned->load(), 1);
    // The late answer clears the way, which the stuck thread does right
    // after it returns.
    QTRY_VERIFY(Permissions::mountedVolumes()[0].accessible);
  }
};

QTEST_MAIN(PermissionsTest)
#include "Permissions_test.moc"
