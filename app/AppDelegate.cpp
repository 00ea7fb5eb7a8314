#include "app/AppDelegate.h"

#include <QIcon>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdlib>
#include <utility>

#include "app/HelpWindow.h"
#include "app/InstallStats.h"
#include "app/MainMenu.h"
#include "platform/Defaults.h"
#include "prefs/ChangeNotifications.h"
#include "prefs/Permissions.h"
#include "service/IndexController.h"
#include "settings/SettingsWindowController.h"
#include "ui/AppTheme.h"
#include "ui/WindowSystem.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"

namespace {
platform::Defaults& defaults() { return platform::Defaults::shared(); }
}  // namespace

AppDelegate::AppDelegate(IndexController& service, QObject* parent) : QObject(parent), service_(service) {}

AppDelegate::~AppDelegate() = default;

SettingsWindowController& AppDelegate::settingsController() {
  if (!settingsController_) {
    settingsController_ = std::make_unique<SettingsWindowController>(service_);
    connect(settingsController_.get(), &SettingsWindowController::helpRequested, this, [] { HelpWindow::show(); });
    connect(settingsController_.get(), &SettingsWindowController::menuBarIconSettingChanged, this,
            &AppDelegate::applyMenuBarIconSetting);
  }
  return *settingsController_;
}

void AppDelegate::applyTaskbarPolicy() {
  // The Dock icon's stand-in is the taskbar entry; anything but a stored
  // false keeps it.
  WindowSystem::setShownOnTaskbar(defaults().boolValue("showDockIcon").value_or(true));
}

void AppDelegate::didFinishLaunching() {
  QPointer<AppDelegate> self(this);

  applyTaskbarPolicy();
  AppTheme::apply();
  InstallStats::pingIfNeeded();
  mainMenu_ = new MainMenu(*this);

  windowController_ = std::make_unique<SearchWindowController>(service_);
  mainMenu_->attachTo(windowController_->window());
  connect(windowController_.get(), &SearchWindowController::settingsRequested, this,
          [self] { self->settingsController().show(false); });

  IndexController& service = service_;
  service.onStatus = [self](const std::string& text) {
    if (self) self->showStatus(text);
  };
  service.onIndexChanged = [self] {
    if (self && self->windowController_) self->windowController_->reindexFinished();
  };
  service.start();

  hotKey_.setHandler([self] {
    if (self && self->windowController_) self->windowController_->toggleForKeyPress(self->hotKey_.lastPressTime());
  });
  // The status line names the combination the settings chose, whether it
  // was had or refused.
  if (const auto text = HotKey::statusText(registerHotkey(), HotKey::chosen())) windowController_->setStatus(*text);
  showSettingsNotice();

  windowController_->show();
  setupMenuBarIcon();

  // A new choice gives the old key up first; when the new one is refused
  // the user is left without a key and must hear of it.
  connect(&ChangeNotifications::shared(), &ChangeNotifications::hotkeyChanged, this, [self] {
    if (!self || self->registerHotkey() != HotKey::Result::taken || !self->windowController_) return;
    self->windowController_->setStatus(*HotKey::statusText(HotKey::Result::taken, HotKey::chosen()));
  });

  if (std::getenv("VNT_REBUILD"))
    QTimer::singleShot(static_cast<int>(rebuildDelay * 1000), this, [this] { service_.rebuild(); });
  if (std::getenv("VNT_OPEN_SETTINGS"))
    QTimer::singleShot(static_cast<int>(openSettingsDelay * 1000), this,
                       [this] { settingsController().show(true); });
  if (Permissions::fullDiskAccess() != Permissions::State::granted &&
      !defaults().boolValue("didShowPermissionsOnboarding").value_or(false)) {
    defaults().set("didShowPermissionsOnboarding", true);
    QTimer::singleShot(static_cast<int>(onboardingDelay * 1000), this,
                       [this] { settingsController().show(true); });
  }

  // The window is up: what this start was asked to do.
  if (launchRequest_.type != HandOver::showType) handleRequest(launchRequest_.type, launchRequest_.payload);
  launchRequest_ = {};
}

void AppDelegate::showStatus(const std::string& text) {
  if (!windowController_) return;
  if (noticeHold_ && noticeHold_->isActive()) {
    afterNotice_ = text;
    return;
  }
  windowController_->setStatus(text);
}

void AppDelegate::showSettingsNotice() {
  // A settings file that could not be used is told once (the store has
  // logged it): the user's own rules are not in force for this run.
  const auto notice = defaults().loadNotice();
  if (!notice) return;
  windowController_->setStatus(*notice);
  noticeHold_ = new QTimer(this);
  noticeHold_->setObjectName(QStringLiteral("settingsNoticeHold"));
  noticeHold_->setSingleShot(true);
  noticeHold_->setInterval(static_cast<int>(windowController_->status().statusClearDelay * 1000));
  connect(noticeHold_, &QTimer::timeout, this, [this] {
    if (afterNotice_ && windowController_) windowController_->setStatus(*std::exchange(afterNotice_, std::nullopt));
  });
  noticeHold_->start();
}

void AppDelegate::willTerminate() {
  if (terminated_) return;
  terminated_ = true;
  // A running batch stops at its current item, which is finished or rolled
  // back, before the process leaves.
  if (windowController_) windowController_->stopFileOperations();
  hotKey_.unregister();
  service_.saveNow();
  platform::Defaults::shared().flush();
}

void AppDelegate::handleRequest(const QByteArray& type, const QByteArray& payload) {
  if (!windowController_) return;
  if (type == HandOver::queryType) {
    windowController_->show();
    windowController_->applyExternalQuery(HandOver::cleanQuery(QString::fromUtf8(payload)));
  } else if (type == HandOver::folderType) {
    if (const auto folder = HandOver::folderFromPayload(payload)) openSearch(*folder);
  } else {
    // "show", and any type a newer version might send.
    windowController_->show();
  }
}

void AppDelegate::openSearch(const std::string& folder) {
  if (!windowController_) return;
  windowController_->show();
  windowController_->searchInFolder(folder);
}

HotKey::Result AppDelegate::registerHotkey() { return hotKey_.registerHotkey(); }

void AppDelegate::setupMenuBarIcon() {
  if (defaults().boolValue("showMenuBarIcon") == false) return;
  if (!trayAvailableForTesting.value_or(QSystemTrayIcon::isSystemTrayAvailable())) return;
  removeStatusItem();
  statusItem_ = new QSystemTrayIcon(QIcon(QStringLiteral(":/icons/vantrel.svg")), this);
  statusItem_->setObjectName(QStringLiteral("statusItem"));
  // The tooltip names the default key whichever one is chosen.
  statusItem_->setToolTip(QStringLiteral("Mivol (Alt+Space)"));
  connect(statusItem_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) statusItemClicked();
  });
  statusItem_->show();
}

void AppDelegate::removeStatusItem() {
  if (!statusItem_) return;
  statusItem_->hide();
  statusItem_->deleteLater();
  statusItem_ = nullptr;
}

void AppDelegate::applyMenuBarIconSetting() {
  removeStatusItem();
  setupMenuBarIcon();
}

void AppDelegate::statusItemClicked() {
  if (windowController_) windowController_->toggle();
}

