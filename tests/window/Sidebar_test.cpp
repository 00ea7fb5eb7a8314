// The filter sidebar on its own: which rows it lists, what clicks choose,
// how counts read, which home folders it offers, where it places things,
// and how a chosen volume follows its mount when the volume list changes.
#include <QAccessible>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "gui/GuiTest.h"
#include "support/TempDir.h"
#include "window/FlippedView.h"
#include "window/SidebarResetRow.h"
#include "window/SidebarRow.h"
#include "window/SidebarView.h"

namespace {

Volume volume(const std::string& mount, bool available = true) {
  Volume v;
  v.id = v.mount = mount;
  v.name = mount == "/" ? "Компьютер" : mount.substr(mount.find_last_of('/') + 1);
  v.isAvailable = available;
  return v;
}

std::vector<Volume> volumes(std::initializer_list<const char*> mounts) {
  std::vector<Volume> out;
  for (const char* m : mounts) out.push_back(volume(m));
  return out;
}

// A sidebar in a window of its own, with no network scans and a record of
// its callbacks.
struct Fixture {
  QWidget window;
  SidebarView* sidebar = new SidebarView(&window);
  std::vector<FilterState> calls;
  Fixture() {
    window.resize(212, 900);
    sidebar->setGeometry(0, 0, 212, 900);
    sidebar->isNetworkScanRunning = [](const std::string&) { return false; };
    sidebar->onFilterChange = [this](const FilterState& s) { calls.push_back(s); };
    window.show();
  }
  SidebarRow* row(const QString& title) const {
    for (QWidget* v : sidebar->rowViews())
      if (auto* r = qobject_cast<SidebarRow*>(v); r && r->title() == title) return r;
    return nullptr;
  }
  bool click(const QString& title) {
    SidebarRow* r = row(title);
    if (!r) return false;
    QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(10, 10));
    return true;
  }
  QStringList rowTitles() const {
    QStringList out;
    for (const auto& item : sidebar->items()) out << (item.isHeader() ? "# " + item.title : item.title);
    return out;
  }
  QStringList selected() const {
    QStringList out;
    for (const auto& item : sidebar->items())
      if (item.selected) out << item.title;
    return out;
  }
};

FacetCounts someCounts() {
  FacetCounts f;
  f.total = 40;
  f.kinds[FileKind::image] = 30;
  f.kinds[FileKind::pdf] = 10;
  f.sizeBuckets[0] = 40;
  f.dateBuckets[5] = 40;
  f.anyKind = f.anySize = f.anyDate = 40;
  f.volumes[0] = 40;
  f.volumes[7] = 9;        // a volume the list does not hold
  f.sizeBuckets[11] = 3;   // a bucket that does not exist
  return f;
}

// Points HOME at a folder for one test.
struct HomeAt {
  std::string saved;
  explicit HomeAt(const std::string& path) : saved(std::getenv("HOME") ? std::getenv("HOME") : "") {
    setenv("HOME", path.c_str(), 1);
  }
  ~HomeAt() { setenv("HOME", saved.c_str(), 1); }
};

}  // namespace

class SidebarTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { GuiTest::initEnvironment(); }

  // Before the first answer every choice is listed without counts; after an
  // answer that counted entries, empty choices go, except the chosen one.
  void itemsBeforeAndAfterAnAnswer() {
    TempDir home;
    HomeAt at(home.path());
    Fixture f;
    f.sidebar->update(volumes({"/", "/media/u/Disk"}), {}, {});
    QCOMPARE(f.rowTitles().size(), 4 + 2 + 11 + 5 + 7);
    QVERIFY(f.selected().isEmpty());
    for (QWidget* v : f.sidebar->rowViews())
      if (auto* r = qobject_cast<SidebarRow*>(v)) QVERIFY2(r->countText().isEmpty(), qPrintable(r->title()));
    QVERIFY(f.sidebar->resetRow()->isHidden());

    FilterState audio;
    audio.kind = FileKind::audio;
    f.sidebar->update(volumes({"/", "/media/u/Disk"}), someCounts(), audio);
    QCOMPARE(f.rowTitles(),
             (QStringList{"# ЛОКАЦИИ", "Компьютер", "Disk", "# ТИП", "Любой тип", "Изображения", "PDF", "Аудио",
                          "# РАЗМЕР", "Любой размер", "До 1 МБ", "# ДАТА ИЗМЕНЕНИЯ", "Любая дата", "Раньше"}));
    QCOMPARE(f.selected(), QStringList{"Аудио"});
    QCOMPARE(f.row("Аудио")->countText(), QString());
    QCOMPARE(f.row("Любой тип")->countText(), QStringLiteral("40"));
    QCOMPARE(f.row("Компьютер")->countText(), QStringLiteral("40"));
    QVERIFY(f.sidebar->resetRow()->isVisible());
    QVERIFY(f.calls.empty());
  }

  // A "Любой" row shows what clearing its one choice gives, which differs
  // from the rows as they are while that choice is set.
  void anyRowsShowWhatClearingGives() {
    TempDir home;
    HomeAt at(home.path());
    Fixture f;
    FacetCounts counts = someCounts();
    counts.total = 7;
    counts.anyKind = 1234;
    counts.anySize = 12;
    counts.anyDate = 3;
    struct Case {
      std::optional<FileKind> kind;
      std::optional<int> size, date;
      const char *anyKind, *anySize, *anyDate;
    };
    const Case cases[] = {
        {FileKind::pdf, 0, 5, "1.2 тыс.", "12", "3"},
        {FileKind::pdf, {}, {}, "1.2 тыс.", "7", "7"},
        {{}, 0, {}, "7", "12", "7"},
        {{}, {}, 5, "7", "7", "3"},
        {{}, {}, {}, "7", "7", "7"},
    };
    for (const Case& c : cases) {
      FilterState state;
      state.kind = c.kind;
      state.sizeBucket = c.size;
      state.dateBucket = c.date;
      f.sidebar->update(volumes({"/"}), counts, state);
      QCOMPARE(f.row("Любой тип")->countText(), QString::fromUtf8(c.anyKind));
      QCOMPARE(f.row("Любой размер")->countText(), QString::fromUtf8(c.anySize));
      QCOMPARE(f.row("Любая дата")->countText(), QString::fromUtf8(c.anyDate));
    }
  }

  // What each click chooses, and that every click tells the window once.
  void clicks() {
    TempDir home;
    home.mkdir("Documents");
    HomeAt at(home.path());
    Fixture f;
    f.sidebar->update(volumes({"/", "/media/u/Disk"}), someCounts(), {});

    // With several volumes the home folders show only under the chosen one.
    QVERIFY(!f.row("Documents"));
    QVERIFY(f.click("Компьютер"));
    QCOMPARE(f.sidebar->state().volumeIndex, std::optional<int>(0));
    QVERIFY(f.click("Documents"));
    QCOMPARE(f.sidebar->state().pathPrefix, std::optional<std::string>(home / "Documents"));
    QVERIFY(!f.sidebar->state().volumeIndex);
    QVERIFY(!f.row("Documents"));  // no volume chosen now
    QVERIFY(f.sidebar->resetRow()->isVisible());
    // Choosing a volume drops the folder; choosing it again keeps a folder.
    QVERIFY(f.click("Disk"));
    QCOMPARE(f.sidebar->state().volumeIndex, std::optional<int>(1));
    QVERIFY(!f.sidebar->state().pathPrefix);
    FilterState both;
    both.volumeIndex = 1;
    both.pathPrefix = "/media/u/Disk/x";
    f.sidebar->setState(both);
    QVERIFY(f.click("Disk"));
    QVERIFY(!f.sidebar->state().volumeIndex);
    QCOMPARE(f.sidebar->state().pathPrefix, std::optional<std::string>("/media/u/Disk/x"));

    // A kind twice clears it; "Любой тип" with no kind still searches.
    f.sidebar->setState({});
    f.calls.clear();
    QVERIFY(f.click("PDF"));
    QCOMPARE(f.sidebar->state().kind, std::optional<FileKind>(FileKind::pdf));
    QVERIFY(f.click("PDF"));
    QVERIFY(!f.sidebar->state().kind);
    QVERIFY(f.click("Любой тип"));
    QCOMPARE(f.calls.size(), size_t(3));
    QVERIFY(!f.calls.back().isActive());

    // Size and date rows toggle their own choice only.
    QVERIFY(f.click("До 1 МБ"));
    QVERIFY(f.click("Раньше"));
    QCOMPARE(f.sidebar->state().sizeBucket, std::optional<int>(0));
    QCOMPARE(f.sidebar->state().dateBucket, std::optional<int>(5));
    QVERIFY(f.click("Любой размер"));
    QVERIFY(!f.sidebar->state().sizeBucket);
    QCOMPARE(f.sidebar->state().dateBucket, std::optional<int>(5));

    // The reset row clears all and calls back once.
    f.calls.clear();
    QTest::mouseClick(f.sidebar->resetRow(), Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(!f.sidebar->state().isActive());
    QCOMPARE(f.calls.size(), size_t(1));
    QVERIFY(f.sidebar->resetRow()->isHidden());
  }

  void countTexts_data() {
    QTest::addColumn<qint64>("n");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << "";
    QTest::newRow("999") << qint64(999) << "999";
    QTest::newRow("1 000") << qint64(1000) << "1.0 тыс.";
    QTest::newRow("1 234") << qint64(1234) << "1.2 тыс.";
    QTest::newRow("12 345") << qint64(12345) << "12 тыс.";
    QTest::newRow("999 999") << qint64(999999) << "1000 тыс.";
    QTest::newRow("2 500 000") << qint64(2500000) << "2.5 млн";
  }
  void countTexts() {
    QFETCH(qint64, n);
    QFETCH(QString, text);
    QCOMPARE(SidebarRow::formatCount(n), text);
  }

  // Volumes: one alone shows the home folders; a volume that is not there
  // says so and offers none; a scan in progress says so; our tools' disks
  // are left out without moving the positions of the others.
  void volumeRows() {
    TempDir home;
    home.mkdir("Music");
    HomeAt at(home.path());
    Fixture f;
    f.sidebar->update(volumes({"/"}), {}, {});
    QVERIFY(f.row("Music"));
    QCOMPARE(f.row("Music")->indent(), 14);

    auto list = volumes({"/", "/media/u/Mivol tools", "/media/u/Old", "/mnt/nas"});
    list[2].isAvailable = false;
    f.sidebar->isNetworkScanRunning = [](const std::string& m) { return m == "/mnt/nas"; };
    FilterState chosen;
    chosen.volumeIndex = 2;
    f.sidebar->update(list, {}, chosen);
    QCOMPARE(f.rowTitles().mid(0, 4),
             (QStringList{"# ЛОКАЦИИ", "Компьютер", "Old · нет связи", "nas · идёт сканирование"}));
    QVERIFY(!f.row("Music"));
    QVERIFY(f.click("nas · идёт сканирование"));
    QCOMPARE(f.sidebar->state().volumeIndex, std::optional<int>(3));
    QVERIFY(f.row("Music"));

    // A position outside the list selects nothing and keeps the reset row.
    chosen.volumeIndex = 9;
    f.sidebar->update(list, {}, chosen);
    QVERIFY(f.selected().isEmpty());
    QVERIFY(f.sidebar->resetRow()->isVisible());
  }

  // Home folders: each candidate once by where it leads, the Russian name
  // first; dangling links, loops, files and unreadable folders left out.
  void userFolders() {
    TempDir home;
    home.mkdir("Desktop");
    QVERIFY(symlink("Desktop", (home / "Рабочий стол").c_str()) == 0);
    QVERIFY(symlink("gone", (home / "Downloads").c_str()) == 0);
    QVERIFY(symlink("Music", (home / "Music").c_str()) == 0);
    home.write("Projects", "a file");
    home.mkdir("Videos");
    home.mkdir("Pictures");
    chmod((home / "Pictures").c_str(), 0);
    HomeAt at(home.path() + "/");
    using F = SidebarView::Folder;
    std::vector<F> expected{{"Рабочий стол", home / "Рабочий стол"}};
    if (geteuid() == 0) expected.push_back({"Pictures", home / "Pictures"});
    expected.push_back({"Videos", home / "Videos"});
    QCOMPARE(SidebarView::userFolders(), expected);
    chmod((home / "Pictures").c_str(), 0700);
  }

  // Where things go: the reset row below the top zone, the list below it,
  // rows and headers at their steps, and the scroll offset kept.
  void layoutNumbers() {
    QWidget window;
    window.resize(212, 300);
    auto* inWindow = new SidebarView(&window);
    inWindow->isNetworkScanRunning = {};
    inWindow->setGeometry(0, 0, 212, 300);
    window.show();
    QCOMPARE(inWindow->resetRow()->geometry(), QRect(6, 14, 198, 24));
    QCOMPARE(inWindow->scrollArea()->geometry(), QRect(0, 14, 212, 286));

    SidebarView alone;
    alone.isNetworkScanRunning = {};
    alone.resize(212, 40);
    alone.show();
    QCOMPARE(alone.resetRow()->y(), 34);
    // Nothing listed yet: a document of 20, or the visible height.
    QCOMPARE(alone.document()->height(), 20);

    FilterState kind;
    kind.kind = FileKind::pdf;
    inWindow->update({}, {}, kind);
    QCOMPARE(inWindow->scrollArea()->y(), 14 + 28);
    const auto& views = inWindow->rowViews();
    const int cw = inWindow->scrollArea()->viewport()->width();
    QCOMPARE(views[0]->geometry(), QRect(8, 8, cw - 16, 16));        // ЛОКАЦИИ
    QCOMPARE(views[1]->geometry(), QRect(8, 8 + 22 + 14, cw - 16, 16));  // ТИП
    QCOMPARE(views[2]->geometry(), QRect(6, 8 + 22 + 14 + 22, cw - 14, 24));
    const int content = 8 + 4 * 22 + 3 * 14 + 23 * 24 + 12;
    QCOMPARE(inWindow->document()->height(), content);

    // The offset survives a rebuild; VNT_SCROLL overrides it when it is a
    // number, clamped to the content.
    QScrollBar* bar = inWindow->scrollArea()->verticalScrollBar();
    bar->setValue(100);
    inWindow->update({}, {}, kind);
    QCOMPARE(bar->value(), 100);
    qputenv("VNT_SCROLL", "abc");
    inWindow->layoutNow();
    QCOMPARE(bar->value(), 100);
    qputenv("VNT_SCROLL", "100000");
    inWindow->layoutNow();
    QCOMPARE(bar->value(), content - inWindow->scrollArea()->viewport()->height());
    qunsetenv("VNT_SCROLL");
  }

  // A disk plugged in or removed moves positions in the volume list: the
  // choice follows its mount, or goes with it, and the window searches
  // again once.
  void chosenVolumeFollowsItsMount() {
    TempDir home;
    HomeAt at(home.path());
    Fixture f;
    f.sidebar->update(volumes({"/", "/media/u/A", "/media/u/B"}), {}, {});
    QVERIFY(f.click("B"));
    f.calls.clear();
    FilterState sent = f.sidebar->state();

    // The same list again: nothing moves.
    f.sidebar->update(volumes({"/", "/media/u/A", "/media/u/B"}), {}, sent);
    QVERIFY(f.calls.empty());
    // A new disk sorts in before it.
    f.sidebar->update(volumes({"/", "/media/u/A", "/media/u/AA", "/media/u/B"}), {}, sent);
    QCOMPARE(f.sidebar->state().volumeIndex, std::optional<int>(3));
    QCOMPARE(f.selected(), QStringList{"B"});
    QCOMPARE(f.calls.size(), size_t(1));
    QCOMPARE(f.calls[0].volumeIndex, std::optional<int>(3));
    // The answer to that search brings the new position: nothing more.
    sent = f.sidebar->state();
    f.sidebar->update(volumes({"/", "/media/u/A", "/media/u/AA", "/media/u/B"}), {}, sent);
    QCOMPARE(f.calls.size(), size_t(1));
    // A choice set from outside is remembered the same way.
    FilterState first;
    first.volumeIndex = 1;
    f.sidebar->setState(first);
    f.sidebar->update(volumes({"/", "/media/u/AA", "/media/u/B"}), {}, first);
    QVERIFY(!f.sidebar->state().volumeIndex);  // A is gone
    QVERIFY(f.selected().isEmpty());
    QCOMPARE(f.calls.size(), size_t(2));
    QVERIFY(!f.calls[1].volumeIndex);
  }

  // Rows answer as buttons named by their title; the chosen one says so.
  void accessibility() {
    TempDir home;
    HomeAt at(home.path());
    Fixture f;
    FilterState pdf;
    pdf.kind = FileKind::pdf;
    f.sidebar->update({}, {}, pdf);
    QAccessibleInterface* chosen = QAccessible::queryAccessibleInterface(f.row("PDF"));
    QVERIFY(chosen);
    QCOMPARE(chosen->role(), QAccessible::Button);
    QCOMPARE(chosen->text(QAccessible::Name), QStringLiteral("PDF"));
    QCOMPARE(chosen->text(QAccessible::Value), QStringLiteral("выбран"));
    QCOMPARE(QAccessible::queryAccessibleInterface(f.row("Код"))->text(QAccessible::Value), QString());
    QAccessibleInterface* reset = QAccessible::queryAccessibleInterface(f.sidebar->resetRow());
    QCOMPARE(reset->role(), QAccessible::Button);
    QCOMPARE(reset->text(QAccessible::Name), QStringLiteral("Сбросить фильтры"));
  }
};

QTEST_MAIN(SidebarTest)
#include "Sidebar_test.moc"
