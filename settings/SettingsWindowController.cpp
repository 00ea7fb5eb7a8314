#include "settings/SettingsWindowController.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "indexing/VolumeScanner.h"
#include "platform/Defaults.h"
#include "service/IndexController.h"
#include "service/NetworkIndexInfo.h"
#include "settings/Mounter.h"
#include "settings/SettingsRowView.h"
#include "settings/SettingsSwitch.h"
#include "settings/SettingsWindow.h"
#include "settings/WrappingLabel.h"
#include "ui/WindowStyle.h"

namespace {

platform::Defaults& defaults() { return platform::Defaults::shared(); }

// Once per process: a store that cannot write is reported one time only.
bool gStoreFailureShown = false;

}  // namespace

// ---------------------------------------------------------------- sections

const SettingsWindowController::SectionInfo& SettingsWindowController::info(Section section) {
  static constexpr SectionInfo sections[] = {
      {"Основные", "Как ведёт себя окно поиска и как его вызывать.", "preferences-system",
       QStyle::SP_ComputerIcon, &SettingsWindowController::buildGeneral},
      {"Внешний вид", "Тема, размер текста в результатах и колонки списка.", "preferences-desktop-theme",
       QStyle::SP_DesktopIcon, &SettingsWindowController::buildAppearance},
      {"Поиск", "Сколько результатов показывать, подсказки по запросам и история.", "edit-find",
       QStyle::SP_FileDialogContentsView, &SettingsWindowController::buildSearch},
      {"Правила", "Что не показывать в результатах и какие диски индексировать.", "format-justify-fill",
       QStyle::SP_FileDialogListView, &SettingsWindowController::buildRules},
      {"Доступы", "Что программа может прочитать, а что закрыто правами доступа.", "security-high",
       QStyle::SP_MessageBoxInformation, &SettingsWindowController::buildAccess},
      {"Индекс", "Статистика индекса и обслуживание.", "drive-harddisk", QStyle::SP_DriveHDIcon,
       &SettingsWindowController::buildIndex},
      {"Служебные", "Перенос настроек на другой компьютер и анонимная статистика.", "preferences-other",
       QStyle::SP_FileDialogDetailedView, &SettingsWindowController::buildService},
  };
  return sections[static_cast<int>(section)];
}

std::optional<SettingsWindowController::Section> SettingsWindowController::sectionFromRaw(int raw) {
  if (raw < 0 || raw >= sectionCount) return std::nullopt;
  return static_cast<Section>(raw);
}

std::optional<SettingsWindowController::Section> SettingsWindowController::sectionFromText(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+$"));
  if (number.match(text).hasMatch()) {
    bool ok = false;
    const int raw = text.toInt(&ok);
    return ok ? sectionFromRaw(raw) : std::nullopt;
  }
  static const std::pair<const char*, Section> names[] = {
      {"general", Section::general},   {"основные", Section::general},  {"appearance", Section::appearance},
      {"вид", Section::appearance},    {"search", Section::search},     {"поиск", Section::search},
      {"rules", Section::rules},       {"правила", Section::rules},     {"access", Section::access},
      {"доступы", Section::access},    {"index", Section::index},       {"индекс", Section::index},
      {"service", Section::service},   {"служебные", Section::service},
  };
  const QString lower = text.toLower();
  for (const auto& [name, section] : names)
    if (lower == QString::fromUtf8(name)) return section;
  return std::nullopt;
}

std::optional<QSize> SettingsWindowController::sizeFromText(const QString& text) {
  const QStringList pieces = text.toLower().split(QLatin1Char('x'), Qt::SkipEmptyParts);
  if (pieces.size() != 2) return std::nullopt;
  // Plain decimal numbers only: no blanks, no signs.
  static const QRegularExpression decimal(QStringLiteral("^[0-9]+(\\.[0-9]+)?$"));
  int values[2];
  for (int i = 0; i < 2; ++i) {
    if (!decimal.match(pieces[i]).hasMatch()) return std::nullopt;
    const double v = pieces[i].toDouble();
    if (v > 100000) return std::nullopt;
    values[i] = qRound(v);
  }
  return QSize(values[0], values[1]);
}

// ---------------------------------------------------------------- construction

SettingsWindowController::SettingsWindowController(IndexController& service, Seams seams)
    : service_(service), seams_(std::move(seams)) {
  if (!seams_.mountTable) seams_.mountTable = [] { return platform::Mounts::read(); };
  if (!seams_.probe) seams_.probe = [] { return VolumeProbe::discover(); };
  if (!seams_.prompts) seams_.prompts = [] { Permissions::requestFolderPrompts(); };
  if (!seams_.indexVolumes) seams_.indexVolumes = [this] { return service_.volumes(); };
  if (!seams_.networkState)
    seams_.networkState = [this](const std::string& mount) { return service_.networkState(mount); };
  if (!seams_.now) seams_.now = [] { return std::chrono::system_clock::now(); };
  if (!seams_.mount) seams_.mount = [](const std::string& address) { Mounter::mount(address); };

  window_ = new SettingsWindow;
  if (QScreen* screen = QGuiApplication::primaryScreen())
    window_->move(screen->availableGeometry().center() - window_->rect().center());
  setupSidebar();
  connect(window_, &SettingsWindow::closed, this, &SettingsWindowController::windowWillClose);

  timer_ = new QTimer(this);
  timer_->setInterval(2000);
  connect(timer_, &QTimer::timeout, this, &SettingsWindowController::refreshTick);

  // A rebuild that had to wait looks again shortly.
  deferredRebuild_ = new QTimer(this);
  deferredRebuild_->setSingleShot(true);
  deferredRebuild_->setInterval(250);
  connect(deferredRebuild_, &QTimer::timeout, this, &SettingsWindowController::requestRebuild);

  // The store writes in the background, at most every half second.
  storeCheck_ = new QTimer(this);
  storeCheck_->setSingleShot(true);
  storeCheck_->setInterval(static_cast<int>(platform::Defaults::writeInterval * 1000) + 700);
  connect(storeCheck_, &QTimer::timeout, this, &SettingsWindowController::checkStoreHealth);

  QPointer<SettingsWindowController> self(this);
  probe_ = std::make_unique<VolumeProbe>(
      seams_.probe,
      [self](VolumeProbe::Result result) {
        if (self) self->probeArrived(std::move(result));
      },
      seams_.prompts);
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
  table->setCurrentRow(static_cast<int>(current_));
  connect(table, &QListWidget::currentRowChanged, this, [this](int row) {
    if (const auto section = sectionFromRaw(row)) selectSection(*section);
  });
}

// ---------------------------------------------------------------- showing

void SettingsWindowController::applyEnvironment() {
  if (const char* v = std::getenv("VNT_SETTINGS_SECTION"); v && *v) {
    if (const auto section = sectionFromText(QString::fromUtf8(v))) {
      current_ = *section;
      // The selection handler then finds the section unchanged.
      window_->sidebarTable->setCurrentRow(static_cast<int>(current_));
    }
  }
  if (const char* v = std::getenv("VNT_SETTINGS_SIZE")) {
    if (const auto size = sizeFromText(QString::fromUtf8(v))) window_->resize(*size);
  }
}

void SettingsWindowController::show(bool onboarding) {
  onboarding_ = onboarding;
  applyEnvironment();
  window_->show();
  window_->raise();
  window_->activateWindow();
  probeVolumes();
  rebuildContent();
  networkInfoKey_ = networkInfoFingerprint();
  timer_->start();
}

void SettingsWindowController::windowWillClose() { timer_->stop(); }

bool SettingsWindowController::timerActive() const { return timer_->isActive(); }

void SettingsWindowController::selectSection(Section section) {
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
  const int position = window_->scrollPosition();
  stack_ = window_->replacePage();
  groupAdded_ = false;
  (this->*s.build)();
  stack_ = nullptr;
  window_->settlePage(position);
  emit contentRebuilt();
}

bool SettingsWindowController::rebuildMustWait() const {
  // An open drop-down list or sheet would lose its control, or its choice.
  return QApplication::activePopupWidget() != nullptr || sheet_ != nullptr || folderPanel_ != nullptr;
}

void SettingsWindowController::requestRebuild() {
  if (rebuildMustWait()) {
    if (!deferredRebuild_->isActive()) deferredRebuild_->start();
    return;
  }
  deferredRebuild_->stop();
  rebuildContent();
}

// ---------------------------------------------------------------- refresh and probe

std::vector<Volume> SettingsWindowController::mountedVolumes() const {
  // Connected desktop shares are folders inside one FUSE mount, which only
  // the probe lists (off this thread); the last probe's answer stands here.
  const std::vector<Volume>& probed = probedVolumes_;
  auto shares = [&probed](const std::string& host) {
    std::vector<std::string> names;
    for (const Volume& v : probed)
      if (v.mount.size() > host.size() + 1 && v.mount.compare(0, host.size(), host) == 0 &&
          v.mount[host.size()] == '/' && v.mount.find('/', host.size() + 1) == std::string::npos)
        names.push_back(v.mount.substr(host.size() + 1));
    return names;
  };
  return VolumeScanner::discover(seams_.mountTable(), std::string(), shares);
}

void SettingsWindowController::refreshTick() {
  ++refreshTimes_;
  if (refreshTimes_ % 15 == 0) probeVolumes();
  checkStoreHealth();

  for (const Volume& v : mountedVolumes()) {
    const auto state = seams_.networkState(v.mount);
    if (state && state->state == IndexController::VolumeIndexState::scanning) {
      requestRebuild();
      networkScanWasActive_ = true;
      networkInfoKey_ = networkInfoFingerprint();
      return;
    }
  }
  const std::string fingerprint = networkInfoFingerprint();
  if (networkScanWasActive_ || fingerprint != networkInfoKey_) requestRebuild();
  networkScanWasActive_ = false;
  networkInfoKey_ = fingerprint;
}

void SettingsWindowController::probeVolumes() { probe_->request(); }

std::string SettingsWindowController::networkInfoFingerprint() {
  std::vector<std::string> parts;
  for (const auto& [mount, info] : NetworkIndexInfo::loadAll()) {
    char seconds[64];
    const auto end = std::to_chars(seconds, seconds + sizeof seconds,
                                   NetworkIndexInfo::secondsSince1970(info.finishedAt)).ptr;
    parts.push_back(mount + "|" + std::to_string(info.records) + "|" + std::string(seconds, end) + "|" +
                    (info.partial ? "true" : "false") + "|" + std::to_string(info.limitMinutes));
  }
  std::sort(parts.begin(), parts.end());
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ';';
    out += parts[i];
  }
  return out;
}

void SettingsWindowController::probeArrived(VolumeProbe::Result result) {
  probedVolumes_ = std::move(result.volumes);
  cachedNetwork_ = std::move(result.network);
  cachedExternal_ = std::move(result.external);
  closedFolders_ = std::move(result.closedFolders);
  accessProbed_ = true;
  if (result.checked) {
    checkRunning_ = false;
    lastCheckAt_ = now();
  }
  requestRebuild();
}

// ---------------------------------------------------------------- building blocks

void SettingsWindowController::addGroup(const QString& title, const QList<QWidget*>& views) {
  if (groupAdded_) stack_->addSpacing(16);
  groupAdded_ = true;
  auto* header =
      new WrappingLabel(title.toUpper(), WindowStyle::font(11, QFont::DemiBold), WrappingLabel::Tone::secondary);
  header->setObjectName(QStringLiteral("groupHeader"));
  stack_->addWidget(header);
  stack_->addSpacing(8);
  for (qsizetype i = 0; i < views.size(); ++i) {
    stack_->addWidget(views[i]);
    if (i + 1 < views.size()) stack_->addSpacing(8);
  }
}

QCheckBox* SettingsWindowController::switchControl(const std::string& key, bool isOn, SwitchAction action) {
  auto* box = new SettingsSwitch;
  box->setObjectName(QString::fromStdString(key));
  box->setChecked(isOn);
  box->setFocusPolicy(Qt::TabFocus);
  // The key as raw bytes: an identifier can name a mount path.
  box->setProperty("key", QByteArray::fromStdString(key));
  if (!action) action = &SettingsWindowController::switchChanged;
  // A click only: a switch set back by its own action is no new choice.
  connect(box, &QCheckBox::clicked, this, [this, box, action] { (this->*action)(box); });
  return box;
}

QComboBox* SettingsWindowController::popupControl(const std::string& key, const QStringList& titles, int item,
                                                  PopupAction action) {
  auto* combo = new QComboBox;
  combo->setObjectName(QString::fromStdString(key));
  combo->setProperty("key", QByteArray::fromStdString(key));
  combo->addItems(titles);
  combo->setCurrentIndex(std::clamp(item, 0, static_cast<int>(titles.size()) - 1));
  combo->setFont(WindowStyle::font(13));
  combo->setFixedWidth(236);
  combo->setFocusPolicy(Qt::TabFocus);
  if (!action) action = &SettingsWindowController::popupChanged;
  connect(combo, &QComboBox::activated, this, [this, combo, action] { (this->*action)(combo); });
  return combo;
}

SettingsRowView* SettingsWindowController::valueRow(const QString& title, const QString& value) {
  auto* label = new WrappingLabel(value, WindowStyle::font(13), WrappingLabel::Tone::secondary);
  label->setObjectName(QStringLiteral("value"));
  label->setWordWrap(false);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return new SettingsRowView(title, QString(), label);
}

QPushButton* SettingsWindowController::pageButton(const QString& title, ButtonAction action,
                                                  const QString& identifier) {
  auto* button = new QPushButton(title);
  button->setObjectName(identifier);
  button->setFont(WindowStyle::font(13));
  button->setAutoDefault(false);
  // The style fits the frame tightly around a small font: leave the title
  // some air at both ends.
  button->setFixedWidth(button->sizeHint().width() + 16);
  connect(button, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
  return button;
}

bool SettingsWindowController::defaultsBool(const std::string& key, bool fallback) {
  return defaults().boolValue(key).value_or(fallback);
}

// ---------------------------------------------------------------- sheets and the store

MessageSheet* SettingsWindowController::presentSheet(const QString& message, const QString& informative,
                                                     const QStringList& buttons, QWidget* accessory,
                                                     std::function<void(int)> answered, MessageSheet::Style style) {
  auto* sheet = new MessageSheet(window_, message, informative, buttons, style);
  if (accessory) sheet->setAccessory(accessory);
  sheet_ = sheet;
  connect(sheet, &MessageSheet::answered, this, [this, sheet, answered = std::move(answered)](int index) {
    if (sheet_ == sheet) sheet_ = nullptr;
    if (answered) answered(index);
  });
  sheet->open();
  if (accessory) accessory->setFocus();
  emit sheetOpened(sheet);
  return sheet;
}

void SettingsWindowController::stored() {
  if (!storeCheck_->isActive()) storeCheck_->start();
}

void SettingsWindowController::checkStoreHealth() {
  if (gStoreFailureShown) return;
  const auto reason = defaults().writeError();
  if (!reason) return;
  // Not on top of another sheet; a later change or tick tries again.
  if (sheet_ || !window_->isVisible()) return;
  gStoreFailureShown = true;
  presentSheet(QStringLiteral("Настройки не сохранены"), QString::fromStdString(*reason),
               {QStringLiteral("Понятно")}, nullptr, nullptr);
}

