/*
 * Runs the settings window: it fills the sidebar from a fixed table of seven sections and builds
 * the shown section's page through that section's SettingsPage object. show() starts a
 * self-renewing 2-second tick. The tick re-probes the volumes on every fifteenth run, watches
 * network scans and the stored scan results, and checks the store. requestRebuild holds back a
 * rebuild while a popup, a dialog or the folder panel is open, and retries every 250 ms. Pages,
 * the network card and the probe report back through signals and a QPointer-guarded callback. A
 * failed store write is reported in a single dialog per process.
 */
#include "settings/SettingsWindowController.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "platform/Defaults.h"
#include "service/NetworkIndexInfo.h"
#include "settings/AccessPage.h"
#include "settings/AppearancePage.h"
#include "settings/GeneralPage.h"
#include "settings/IndexPage.h"
#include "settings/NetworkCard.h"
#include "settings/RulesPage.h"
#include "settings/SearchPage.h"
#include "settings/ServicePage.h"
#include "settings/SettingsPageBuilder.h"
#include "settings/SettingsWindow.h"
#include "settings/WrappingLabel.h"

namespace {

// Once per process: a store that cannot write is reported one time only.
bool gStoreFailureShown = false;

}  // namespace

// ---------------------------------------------------------------- sections

const SettingsWindowController::SectionInfo& SettingsWindowController::info(Section section) {
  // Indexed by the Section value, so the rows must follow the enum's order, with sectionCount
  // entries.
  static constexpr SectionInfo sections[] = {
      {"Основные", "Как ведёт себя окно поиска и как его вызывать.", "preferences-system",
       QStyle::SP_ComputerIcon},
      {"Внешний вид", "Тема, размер текста в результатах и колонки списка.", "preferences-desktop-theme",
       QStyle::SP_DesktopIcon},
      {"Поиск", "Сколько результатов показывать, подсказки по запросам и история.", "edit-find",
       QStyle::SP_FileDialogContentsView},
      {"Правила", "Что не показывать в результатах и какие диски индексировать.", "format-justify-fill",
       QStyle::SP_FileDialogListView},
      {"Доступы", "Что программа может прочитать, а что закрыто правами доступа.", "security-high",
       QStyle::SP_MessageBoxInformation},
      {"Индекс", "Статистика индекса и обслуживание.", "drive-harddisk", QStyle::SP_DriveHDIcon},
      {"Служебные", "Перенос настроек на другой компьютер и анонимная статистика.", "preferences-other",
       QStyle::SP_FileDialogDetailedView},
  };
  // There is no range check here; sectionFromRaw is what keeps raw values within 0 to 6.
  return sections[static_cast<int>(section)];
}

std::optional<SettingsWindowController::Section> SettingsWindowController::sectionFromRaw(int raw) {
  // For example, 6 gives service, while 7 and -1 give nothing.
  if (raw < 0 || raw >= sectionCount) return std::nullopt;
  return static_cast<Section>(raw);
}

std::optional<SettingsWindowController::Section> SettingsWindowController::sectionFromText(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  // An optional sign followed by digits, so "+3" and "-1" go on to sectionFromRaw. Text like "3a"
  // or " 3" falls through to the name lookup and fails there.
  static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+$"));
  if (number.match(text).hasMatch()) {
    bool ok = false;
    const int raw = text.toInt(&ok);
    // toInt fails on values beyond the range of int, such as "99999999999", and these make no
    // section.
    return ok ? sectionFromRaw(raw) : std::nullopt;
  }
  static const std::pair<const char*, Section> names[] = {
      {"general", Section::general},   {"основные", Section::general},  {"appearance", Section::appearance},
      {"вид", Section::appearance},    {"search", Section::search},     {"поиск", Section::search},
      {"rules", Section::rules},       {"правила", Section::rules},     {"access", Section::access},
      {"доступы", Section::access},    {"index", Section::index},       {"индекс", Section::index},
      {"service", Section::service},   {"служебные", Section::service},
  };
  // Lowercased before comparison; QString::toLower also maps Cyrillic, so "Поиск" matches "поиск".
  const QString lower = text.toLower();
  for (const auto& [name, section] : names)
    if (lower == QString::fromUtf8(name)) return section;
  return std::nullopt;
}

std::optional<QSize> SettingsWindowController::sizeFromText(const QString& text) {
  // Because empty pieces are dropped, "800x600", "800X600" and "x800x600" all give two pieces,
  // while "800x600x1" gives three and fails.
  const QStringList pieces = text.toLower().split(QLatin1Char('x'), Qt::SkipEmptyParts);
  if (pieces.size() != 2) return std::nullopt;
  // Plain decimal numbers only: no blanks, no signs.
  static const QRegularExpression decimal(QStringLiteral("^[0-9]+(\\.[0-9]+)?$"));
  int values[2];
  for (int i = 0; i < 2; ++i) {
    if (!decimal.match(pieces[i]).hasMatch()) return std::nullopt;
    const double v = pieces[i].toDouble();
    // Each side is capped at 100000. A fraction is rounded with qRound, so "800.5x600" gives 801
    // by 600.
    if (v > 100000) return std::nullopt;
    values[i] = qRound(v);
  }
  // Zero passes, as in "0x0"; QWidget::resize then clamps the size to the window's minimum.
  return QSize(values[0], values[1]);
}

// ---------------------------------------------------------------- construction

SettingsWindowController::SettingsWindowController(IndexController& service, Seams seams)
    : context_(new SettingsContext(service, std::move(seams), this)) {
  // The window has no Qt parent; the controller's destructor deletes it.
  window_ = new SettingsWindow;
  context_->setWindow(window_);
  // Centres the window in the primary screen's available area; with no screen, it stays where Qt
  // places it.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    window_->move(screen->availableGeometry().center() - window_->rect().center());
  setupSidebar();
  connect(window_, &SettingsWindow::closed, this, &SettingsWindowController::windowWillClose);

  networkCard_ = new NetworkCard(*context_, this);
  connect(networkCard_, &NetworkCard::stored, this, &SettingsWindowController::stored);
  connect(networkCard_, &NetworkCard::rebuildRequested, this, &SettingsWindowController::rebuildContent);
  auto* general = new GeneralPage(*context_, this);
  connect(general, &GeneralPage::menuBarIconSettingChanged, this, &SettingsWindowController::menuBarIconSettingChanged);
  auto* search = new SearchPage(*context_, this);
  connect(search, &SearchPage::helpRequested, this, &SettingsWindowController::helpRequested);
  access_ = new AccessPage(*context_, this);
  // The Access page's check button uses the same probe as the tick, but with prompts. The answer
  // comes back through probeArrived.
  connect(access_, &AccessPage::checkRequested, this, [this] { probe_->requestWithPrompts(); });
  auto* servicePage = new ServicePage(*context_, this);
  connect(servicePage, &ServicePage::menuBarIconSettingChanged, this,
          &SettingsWindowController::menuBarIconSettingChanged);
  // The order must match Section, because rebuildContent indexes pages_ by the section's value.
  pages_ = {general,
            new AppearancePage(*context_, this),
            search,
            new RulesPage(*context_, *networkCard_, this),
            access_,
            new IndexPage(*context_, *networkCard_, this),
            servicePage};
  for (SettingsPage* page : pages_) attach(page);

  // The probe's callback can run after the controller is destroyed; the QPointer turns that call
  // into nothing.
  QPointer<SettingsWindowController> self(this);
  probe_ = std::make_unique<VolumeProbe>(
      context_->seams().probe,
      [self](VolumeProbe::Result result) {
        if (self) self->probeArrived(std::move(result));
      },
      context_->seams().prompts);
}

void SettingsWindowController::attach(SettingsPage* page) {
  connect(page, &SettingsPage::stored, this, &SettingsWindowController::stored);
  connect(page, &SettingsPage::rebuildRequested, this, &SettingsWindowController::rebuildContent);
  // A page's refresh goes through requestRebuild, so it waits for open popups and dialogs, while
  // rebuildRequested rebuilds at once.
  connect(page, &SettingsPage::refreshRequested, this, &SettingsWindowController::requestRebuild);
}

SettingsWindowController::~SettingsWindowController() { delete window_; }

void SettingsWindowController::setupSidebar() {
  QListWidget* table = window_->sidebarTable;
  for (int i = 0; i < sectionCount; ++i) {
    const SectionInfo& s = info(static_cast<Section>(i));
    const QIcon icon =
        QIcon::fromTheme(QString::fromUtf8(s.iconName), QApplication::style()->standardIcon(s.fallbackIcon));
    auto* item = new QListWidgetItem(icon, QString::fromUtf8(s.title), table);
    item->setSizeHint(QSize(0, 30));
  }
  // The row is selected before the handler is connected, so this first choice triggers no rebuild.
  table->setCurrentRow(static_cast<int>(current_));
  connect(table, &QListWidget::currentRowChanged, this, [this](int row) {
    // Rows outside the section range, such as -1 when the list has no current row, are ignored.
    if (const auto section = sectionFromRaw(row)) selectSection(*section);
  });
}

// ---------------------------------------------------------------- showing

void SettingsWindowController::applyEnvironment() {
  // An unset or empty variable leaves the section as it is, and so does a name that matches no
  // section.
  if (const char* v = std::getenv("VNT_SETTINGS_SECTION"); v && *v) {
    if (const auto section = sectionFromText(QString::fromUtf8(v))) {
      current_ = *section;
      // The selection handler then finds the section unchanged.
      window_->sidebarTable->setCurrentRow(static_cast<int>(current_));
    }
  }
  // An empty value is not tested here; it yields no pieces and fails in sizeFromText.
  if (const char* v = std::getenv("VNT_SETTINGS_SIZE")) {
    if (const auto size = sizeFromText(QString::fromUtf8(v))) window_->resize(*size);
  }
}

void SettingsWindowController::show(bool onboarding) {
  // The environment is read first, so the page built below is the section it names.
  applyEnvironment();
  window_->show();
  window_->raise();
  window_->activateWindow();
  // Set before the rebuild below, so the Access page is built in the requested mode.
  access_->setOnboarding(onboarding);
  probeVolumes();
  rebuildContent();
  // Records the stored scan results now, so the tick rebuilds only when they change after this
  // point.
  networkInfoKey_ = networkInfoFingerprint();
  scheduleTick();
}

void SettingsWindowController::scheduleTick() {
  // Re-arms itself before running the refresh, so the tick keeps firing every 2 seconds until
  // windowWillClose cancels it.
  tick_ = context_->clock().schedule(std::chrono::seconds(2), [this] {
    scheduleTick();
    refreshTick();
  });
}

void SettingsWindowController::windowWillClose() { tick_.cancel(); }

bool SettingsWindowController::timerActive() const { return tick_.pending(); }

bool SettingsWindowController::onboarding() const { return access_->onboarding(); }

void SettingsWindowController::selectSection(Section section) {
  // current_ is updated before setCurrentRow below, so the currentRowChanged signal re-enters here
  // and returns at once.
  if (section == current_) return;
  current_ = section;
  if (window_->sidebarTable->currentRow() != static_cast<int>(section))
    window_->sidebarTable->setCurrentRow(static_cast<int>(section));
  rebuildContent();
  window_->scrollToTop();
}

// ---------------------------------------------------------------- rebuilding

void SettingsWindowController::rebuildContent() {
  const SectionInfo& s = info(current_);
  window_->headerTitle->setText(QString::fromUtf8(s.title));
  window_->headerSubtitle->setText(QString::fromUtf8(s.subtitle));
  // Read before replacePage, so settlePage can bring the new page back to the old position.
  const int position = window_->scrollPosition();
  SettingsPage& shown = *pages_[static_cast<int>(current_)];
  // The builder fills the fresh layout from replacePage. The old page is deleted later, so one of
  // its own buttons may start this rebuild.
  SettingsPageBuilder builder(shown, window_->replacePage());
  shown.rebuild(builder);
  window_->settlePage(position);
  emit contentRebuilt();
}

bool SettingsWindowController::rebuildMustWait() const {
  // An open drop-down list or dialog would lose its control, or its choice.
  return QApplication::activePopupWidget() != nullptr || context_->dialog() != nullptr ||
         networkCard_->folderPanel() != nullptr;
}

void SettingsWindowController::requestRebuild() {
  if (rebuildMustWait()) {
    // Looks again shortly.
    if (!deferredRebuild_.pending())
      deferredRebuild_ = context_->clock().schedule(std::chrono::milliseconds(250), [this] { requestRebuild(); });
    return;
  }
  // A rebuild that runs now makes any retry still waiting unnecessary.
  deferredRebuild_.cancel();
  rebuildContent();
}

// ---------------------------------------------------------------- refresh and probe

void SettingsWindowController::refreshTick() {
  ++refreshTimes_;
  // Every fifteenth tick, which is about every 30 seconds, the volumes are probed again.
  if (refreshTimes_ % 15 == 0) probeVolumes();
  checkStoreHealth();

  // While any mounted volume is scanning, the page is rebuilt on every tick, and the loop stops at
  // the first such volume.
  for (const Volume& v : mountedVolumes()) {
    const auto state = context_->seams().networkState(v.mount);
    if (state && state->state == IndexController::VolumeIndexState::scanning) {
      requestRebuild();
      networkScanWasActive_ = true;
      // networkScanWasActive_ forces one more rebuild on the first tick after the scan ends, even
      // if the fingerprint is unchanged.
      networkInfoKey_ = networkInfoFingerprint();
      return;
    }
  }
  const std::string fingerprint = networkInfoFingerprint();
  // Rebuilds when a scan has just ended, or when the stored results differ from those recorded
  // last time.
  if (networkScanWasActive_ || fingerprint != networkInfoKey_) requestRebuild();
  networkScanWasActive_ = false;
  networkInfoKey_ = fingerprint;
}

void SettingsWindowController::probeVolumes() { probe_->request(); }

std::string SettingsWindowController::networkInfoFingerprint() {
  std::vector<std::string> parts;
  // Each mount gives one part: mount, record count, finish time in seconds, partial flag and limit
  // minutes, joined by "|".
  for (const auto& [mount, info] : NetworkIndexInfo::loadAll()) {
    char seconds[64];
    // to_chars writes no terminator; end marks where the digits stop.
    const auto end = std::to_chars(seconds, seconds + sizeof seconds,
                                   NetworkIndexInfo::secondsSince1970(info.finishedAt)).ptr;
    parts.push_back(mount + "|" + std::to_string(info.records) + "|" + std::string(seconds, end) + "|" +
                    (info.partial ? "true" : "false") + "|" + std::to_string(info.limitMinutes));
  }
  // Sorted so the result does not depend on loadAll's order; parts "b|…" and "a|…" always join as
  // "a|…;b|…".
  std::sort(parts.begin(), parts.end());
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ';';
    out += parts[i];
  }
  return out;
}

void SettingsWindowController::probeArrived(VolumeProbe::Result result) {
  // Only a result marked as checked is passed to the Access page, together with the current time.
  if (result.checked) access_->checkAnswered(context_->now());
  // The context keeps the latest result for the pages to read; the rebuild waits if a dialog is
  // open.
  context_->setProbed(std::move(result));
  requestRebuild();
}

// ---------------------------------------------------------------- the store

QFileDialog* SettingsWindowController::folderPanel() const { return networkCard_->folderPanel(); }

// Writes in quick succession share one pending check; a new check is scheduled only when none is
// waiting. With a write interval of 0.5 seconds, the check runs 1200 ms later.
void SettingsWindowController::stored() {
  // The store writes in the background, at most every half second.
  if (!storeCheck_.pending())
    storeCheck_ = context_->clock().schedule(
        std::chrono::milliseconds(static_cast<int>(platform::Defaults::writeInterval * 1000) + 700),
        [this] { checkStoreHealth(); });
}

void SettingsWindowController::checkStoreHealth() {
  // Once the dialog has been shown, no later failure in this process is reported again.
  if (gStoreFailureShown) return;
  const auto reason = platform::Defaults::shared().writeError();
  if (!reason) return;
  // Not on top of another dialog; a later change or tick tries again.
  if (context_->dialog() || !window_->isVisible()) return;
  // Marked before the dialog opens, so a tick that arrives meanwhile cannot open a second one.
  gStoreFailureShown = true;
  context_->presentDialog(QStringLiteral("Настройки не сохранены"), QString::fromStdString(*reason),
                         {QStringLiteral("Понятно")}, nullptr, nullptr);
}

