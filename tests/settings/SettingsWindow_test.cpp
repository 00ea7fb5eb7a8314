// The settings window's frame: sections and the start-up switches, rebuilds
// and the scroll position, the refresh tick and the volume probe, the
// building blocks' colours, and a settings store that cannot write.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

#include <atomic>
#include <cerrno>
#include <future>

#include "gui/GuiTest.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "prefs/ChangeNotifications.h"
#include "service/NetworkIndexInfo.h"
#include "settings/SettingsBackgroundView.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsRowView.h"
#include "settings/SettingsTest.h"
#include "settings/WrappingLabel.h"

using SettingsTest::control;
using Section = SettingsWindowController::Section;

Q_DECLARE_METATYPE(std::optional<Section>)
Q_DECLARE_METATYPE(std::optional<QSize>)

namespace {

using namespace std::chrono_literals;

// Seams on a manual clock, with a probe that answers at once with one
// volume (so a test can wait until its answer, and the rebuild it brings,
// are in).
SettingsWindowController::Seams onClock(platform::Clock& clock) {
  SettingsWindowController::Seams seams;
  seams.clock = &clock;
  seams.probe = [] {
    VolumeProbe::Result r;
    Volume v;
    v.id = v.mount = "/mnt/probed";
    r.volumes.push_back(v);
    return r;
  };
  seams.prompts = [] {};
  return seams;
}

// Stores a network scan result for the mount: the tick rebuilds for it.
void storeScanResult(const std::string& mount) {
  NetworkIndexInfo info;
  info.records = 10;
  info.finishedAt = NetworkIndexInfo::dateFromSeconds(1'700'000'000.5);
  NetworkIndexInfo::store(info, mount);
}

// Enough rules for the Rules page to scroll.
std::string manyRules(int n) {
  std::string json = R"({"userExcludedNames": [)";
  for (int i = 0; i < n; ++i) json += (i ? ",\"" : "\"") + std::string("rule") + std::to_string(i) + "\"";
  return json + "]}";
}

}  // namespace

class SettingsWindowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TestService> tree;

 private slots:
  void initTestCase() {
    GuiTest::initEnvironment();
    tree = std::make_unique<TestService>(std::vector<std::string>{"a.txt"});
    tree->install();
  }
  void cleanupTestCase() { tree.reset(); }
  void init() { GuiTest::resetSettings(); }

  void sectionText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<Section>>("section");
    for (const char* t : {"4", "+4", "access", "Доступы", "ДОСТУПЫ"})
      QTest::newRow(t) << QString::fromUtf8(t) << std::optional<Section>(Section::access);
    QTest::newRow("0") << "0" << std::optional<Section>(Section::general);
    QTest::newRow("вид") << QStringLiteral("Вид") << std::optional<Section>(Section::appearance);
    for (const char* t : {"7", "-1", "", "accounts", "4x", "99999999999"})
      QTest::newRow(t) << QString::fromUtf8(t) << std::optional<Section>();
  }
  void sectionText() {
    QFETCH(QString, text);
    QFETCH(std::optional<Section>, section);
    QCOMPARE(SettingsWindowController::sectionFromText(text), section);
  }

  void sizeText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<QSize>>("size");
    for (const char* t : {"1000x700", "1000X700", "1000xx700"})
      QTest::newRow(t) << QString::fromUtf8(t) << std::optional<QSize>(QSize(1000, 700));
    for (const char* t : {"1000", "1000x700x1", "1000 x 700", "wide x 700", "-5x700", ""})
      QTest::newRow(t) << QString::fromUtf8(t) << std::optional<QSize>();
  }
  void sizeText() {
    QFETCH(QString, text);
    QFETCH(std::optional<QSize>, size);
    QCOMPARE(SettingsWindowController::sizeFromText(text), size);
  }

  // The window and its start-up switches; the section survives closing; the
  // refresh tick runs only while the window is open.
  void showing() {
    // Opening, closing and switching sections post no change notification.
    QSignalSpy columns(&ChangeNotifications::shared(), &ChangeNotifications::columnsChanged);
    QSignalSpy appearance(&ChangeNotifications::shared(), &ChangeNotifications::appearanceChanged);
    QSignalSpy hotkey(&ChangeNotifications::shared(), &ChangeNotifications::hotkeyChanged);
    SettingsWindowController c(tree->service());
    SettingsWindow* w = c.window();
    QCOMPARE(w->windowTitle(), QStringLiteral("Настройки «Mivol»"));
    QCOMPARE(w->minimumSize(), QSize(760, 560));
    QCOMPARE(w->sidebarTable->count(), 7);
    QCOMPARE(w->sidebarTable->item(6)->text(), QStringLiteral("Служебные"));
    {
      ScopedEnv section("VNT_SETTINGS_SECTION", "правила");
      ScopedEnv size("VNT_SETTINGS_SIZE", "1000X700");
      c.show(true);
    }
    QCOMPARE(c.current(), Section::rules);
    QCOMPARE(w->sidebarTable->currentRow(), 3);
    QCOMPARE(w->headerTitle->text(), QStringLiteral("Правила"));
    QCOMPARE(w->headerSubtitle->text(), QStringLiteral("Что не показывать в результатах и какие диски индексировать."));
    QCOMPARE(w->size(), QSize(1000, 700));
    QVERIFY(c.onboarding());
    QVERIFY(c.timerActive());

    w->close();
    QVERIFY(!c.timerActive());
    c.show(false);
    QCOMPARE(c.current(), Section::rules);
    QVERIFY(c.timerActive());
    for (int i = 0; i < SettingsWindowController::sectionCount; ++i) w->sidebarTable->setCurrentRow(i);
    QCOMPARE(columns.count() + appearance.count() + hotkey.count(), 0);
  }

  // A rebuild keeps the scroll position; choosing another section starts at
  // the top; choosing the section shown changes nothing.
  void scrollAndSections() {
    GuiTest::replaceSettings(manyRules(60));
    SettingsWindowController c(tree->service());
    SettingsTest::open(c, Section::rules);
    SettingsWindow* w = c.window();
    QScrollBar* bar = w->scroll->verticalScrollBar();
    QVERIFY(bar->maximum() > 500);
    bar->setValue(400);
    QSignalSpy rebuilt(&c, &SettingsWindowController::contentRebuilt);
    c.rebuildContent();
    QCOMPARE(bar->value(), 400);
    c.selectSection(Section::rules);
    QCOMPARE(rebuilt.count(), 1);
    w->sidebarTable->setCurrentRow(2);
    QCOMPARE(c.current(), Section::search);
    QCOMPARE(rebuilt.count(), 2);
    w->sidebarTable->setCurrentRow(3);
    QCOMPARE(bar->value(), 0);

    // A Ctrl-click on the chosen row leaves it chosen and highlighted.
    QListWidget* list = w->sidebarTable;
    const qsizetype builds = rebuilt.count();
    const QRect row = list->visualItemRect(list->item(3));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, row.center());
    QCOMPARE(c.current(), Section::rules);
    QCOMPARE(list->selectedItems(), QList<QListWidgetItem*>{list->item(3)});
    QCOMPARE(rebuilt.count(), builds);
  }

  // The tick rebuilds when a stored network scan result changes, never while
  // a drop-down list is open (it looks again every 250 ms and rebuilds once
  // the list is closed), and not when nothing changed.
  void tickWaitsForOpenList() {
    platform::ManualClock clock;
    SettingsWindowController c(tree->service(), onClock(clock));
    SettingsTest::open(c, Section::appearance);
    QTRY_COMPARE(c.probedVolumes().size(), size_t(1));
    QSignalSpy rebuilt(&c, &SettingsWindowController::contentRebuilt);
    c.refreshTick();
    QCOMPARE(rebuilt.count(), 0);

    QPointer<QComboBox> combo = control<QComboBox>(c, "themeMode");
    combo->showPopup();
    QTRY_VERIFY(QApplication::activePopupWidget());
    storeScanResult("/mnt/share");
    c.refreshTick();
    clock.advance(600ms);
    QCOMPARE(rebuilt.count(), 0);
    QVERIFY(combo);
    combo->hidePopup();
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QCOMPARE(rebuilt.count(), 0);
    clock.advance(150ms);
    QCOMPARE(rebuilt.count(), 1);
    c.refreshTick();
    QCOMPARE(rebuilt.count(), 1);
  }

  // The refresh runs every 2 s while the window is open: a changed scan
  // result shows on the next tick and not before, every 15th tick probes
  // the volumes again, and closing the window stops it.
  void tickRunsOnTheClock() {
    platform::ManualClock clock;
    SettingsWindowController c(tree->service(), onClock(clock));
    SettingsTest::open(c, Section::index);
    QTRY_COMPARE(c.probedVolumes().size(), size_t(1));
    QSignalSpy rebuilt(&c, &SettingsWindowController::contentRebuilt);
    storeScanResult("/mnt/share");
    clock.advance(1999ms);
    QCOMPARE(rebuilt.count(), 0);
    clock.advance(1ms);
    QCOMPARE(rebuilt.count(), 1);
    clock.advance(2s);
    QCOMPARE(rebuilt.count(), 1);

    const int probes = c.volumeProbe().started();
    clock.advance(24s);  // ticks 3 to 14
    QCOMPARE(c.volumeProbe().started(), probes);
    clock.advance(2s);
    QCOMPARE(c.volumeProbe().started(), probes + 1);
    QTRY_VERIFY(!c.volumeProbe().running());
    QTRY_COMPARE(rebuilt.count(), 2);  // the probe's answer

    c.window()->close();
    QVERIFY(!c.timerActive());
    storeScanResult("/mnt/other");
    clock.advance(10s);
    QCOMPARE(rebuilt.count(), 2);
  }

  // A probe that does not come back holds no window: pages still rebuild,
  // and no second probe starts; requests made meanwhile are served by one
  // probe after it.
  void blockedProbe() {
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    auto calls = std::make_shared<std::atomic<int>>(0);
    SettingsWindowController::Seams seams;
    seams.probe = [open, calls] {
      ++*calls;
      open.wait();
      VolumeProbe::Result r;
      Volume v;
      v.id = v.mount = "/mnt/probed";
      r.volumes.push_back(v);
      return r;
    };
    SettingsWindowController c(tree->service(), seams);
    QSignalSpy rebuilt(&c, &SettingsWindowController::contentRebuilt);
    SettingsTest::open(c, Section::search);
    QTRY_COMPARE(calls->load(), 1);
    const int before = static_cast<int>(rebuilt.count());
    c.probeVolumes();
    c.probeVolumes();
    c.show(false);
    c.selectSection(Section::rules);
    QVERIFY(rebuilt.count() > before);
    QCOMPARE(calls->load(), 1);
    QCOMPARE(c.volumeProbe().started(), 1);

    gate.set_value();
    QTRY_VERIFY(!c.volumeProbe().running());
    QCOMPARE(calls->load(), 2);
    QTRY_COMPARE(c.probedVolumes().size(), size_t(1));
    QCOMPARE(c.probedVolumes()[0].mount, std::string("/mnt/probed"));
  }

  // Rows keep a least height; a long title wraps (a long word too) and
  // leaves the control inside the row.
  void rows() {
    SettingsRowView plain(QStringLiteral("t"), QString(), nullptr);
    QVERIFY(plain.heightForWidth(400) >= 38);
    SettingsRowView detailed(QStringLiteral("t"), QStringLiteral("d"), nullptr);
    QVERIFY(detailed.heightForWidth(400) >= 44);

    auto* box = new QCheckBox;
    SettingsRowView longRow(QString(40, QLatin1Char('w')) + QStringLiteral(" ") + QString(200, QLatin1Char('x')),
                            QStringLiteral("/очень/длинный/путь/") + QString(100, QLatin1Char('y')), nullptr, box);
    const int h = longRow.heightForWidth(400);
    QVERIFY(h > 100);
    QVERIFY(longRow.heightForWidth(800) < h);
    longRow.resize(400, h);
    longRow.show();
    QTRY_COMPARE(box->geometry().right(), 400 - 14 - 1);
    QCOMPARE(box->geometry().center().y(), h / 2);
  }

  // A switch answers a click anywhere on it, its ends included, and stores
  // what it shows.
  void switchClicks() {
    SettingsWindowController c(tree->service());
    SettingsTest::open(c, Section::general);
    auto* box = control<QCheckBox>(c, "hideOnBlur");
    QVERIFY(box && !box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 2, box->height() / 2));
    QVERIFY(box->isChecked());
    QCOMPARE(platform::Defaults::shared().boolValue("hideOnBlur"), std::optional<bool>(true));
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(1, 1));
    QVERIFY(!box->isChecked());
    QCOMPARE(platform::Defaults::shared().boolValue("hideOnBlur"), std::optional<bool>(false));
  }

  // Switching between light and dark recolours the background, the cards
  // and the labels at once, without a rebuild. (The test sets the window's
  // palette: an application palette reaches widgets only from a running
  // event loop.)
  void paletteChange() {
    SettingsWindowController c(tree->service());
    SettingsTest::open(c, Section::general);
    QSignalSpy rebuilt(&c, &SettingsWindowController::contentRebuilt);
    auto* background = c.window()->background;
    auto* card = c.window()->page()->findChild<SettingsCard*>();
    const QPalette light = c.window()->palette();
    QCOMPARE(background->color(), QColor(239, 239, 239));
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    c.window()->setPalette(dark);
    QCOMPARE(background->color(), QColor(30, 30, 30));
    QCOMPARE(SettingsCard::borderColor(card->palette()).red(), 255);
    auto* detail = c.window()->page()->findChild<WrappingLabel*>(QStringLiteral("groupHeader"));
    QCOMPARE(detail->palette().color(QPalette::WindowText).red(), 255);
    c.window()->setPalette(light);
    QCOMPARE(background->color(), QColor(239, 239, 239));
    QCOMPARE(detail->palette().color(QPalette::WindowText).red(), light.color(QPalette::WindowText).red());
    QCOMPARE(rebuilt.count(), 0);
  }

  // A settings store that cannot write is reported once per run, with the
  // system's reason, a little after the write (the store writes in the
  // background, at most every half second).
  void storeFailure() {
    auto& store = platform::Defaults::shared();
    store.writeHookForTesting = [](const std::string&) { return EACCES; };
    platform::ManualClock clock;
    SettingsWindowController c(tree->service(), onClock(clock));
    SettingsTest::open(c, Section::general);
    control<QCheckBox>(c, "hideOnBlur")->click();
    QVERIFY(!store.flush());
    clock.advance(1199ms);
    QVERIFY(!c.currentDialog());
    clock.advance(1ms);
    MessageDialog* dialog = c.currentDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->message(), QStringLiteral("Настройки не сохранены"));
    QVERIFY(store.writeError());
    QCOMPARE(dialog->informativeText(), QString::fromStdString(*store.writeError()));
    dialog->answer(0);
    control<QCheckBox>(c, "hideAfterOpen")->click();
    QVERIFY(!store.flush());
    clock.advance(1200ms);
    c.refreshTick();
    QVERIFY(!c.currentDialog());
    store.writeHookForTesting = nullptr;
    QVERIFY(store.flush());
  }
};

QTEST_MAIN(SettingsWindowTest)
#include "SettingsWindow_test.moc"
