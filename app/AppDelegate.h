#pragma once
// The application delegate: brings the application up in a fixed order once
// the event loop is about to run, and stops it in order (hot key given up,
// index saved) when it quits. Closing windows never quits.
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>

#include "app/HandOver.h"
#include "app/HotKey.h"

class IndexController;
class MainMenu;
class QSystemTrayIcon;
class QTimer;
class SearchWindowController;
class SettingsWindowController;

class AppDelegate final : public QObject {
  Q_OBJECT

 public:
  // The application's index service (tests bring their own); the windows
  // are given it. It must outlive the delegate.
  explicit AppDelegate(IndexController& service, QObject* parent = nullptr);
  ~AppDelegate() override;

  IndexController& service() const { return service_; }

  // The start-up sequence; called once on the main thread.
  void didFinishLaunching();
  // The orderly stop; called once, when the event loop is ending.
  void willTerminate();

  // None until launching has finished, then the one search window.
  SearchWindowController* windowController() const { return windowController_.get(); }
  // The settings window's controller, made on first use and kept; its
  // requests (the Help, the tray icon's setting) are wired here.
  SettingsWindowController& settingsController();
  HotKey& hotKey() { return hotKey_; }

  // A later start of the application handed a request to this one
  // (HandOver: "show", "query" with the query, "folder" with the path).
  // Nothing happens before the window exists.
  void handleRequest(const QByteArray& type, const QByteArray& payload);
  // The request of this process's own start, applied once launching has
  // finished and the window is up.
  void setLaunchRequest(HandOver::Request request) { launchRequest_ = std::move(request); }

  // Shows the window filtered to a folder.
  void openSearch(const std::string& folder);

  // Registers the global hot key from "hotkeyMode".
  HotKey::Result registerHotkey();
  // The tray icon, unless the user turned it off ("showMenuBarIcon") or the
  // desktop has no tray; a click on it shows or hides the window.
  void setupMenuBarIcon();
  // Makes the tray icon follow "showMenuBarIcon" at once.
  void applyMenuBarIconSetting();
  void statusItemClicked();
  // None while there is no tray icon.
  QSystemTrayIcon* statusItem() const { return statusItem_; }
  // Whether the desktop offers a tray; tests answer for it.
  static inline std::optional<bool> trayAvailableForTesting;

  // Delays of the testing switches and of the access introduction (tests
  // shorten them).
  double rebuildDelay = 3.0;
  double openSettingsDelay = 0.6;
  double onboardingDelay = 0.8;

 private:
  void applyTaskbarPolicy();
  void removeStatusItem();
  // The index service's status texts reach the window here. While the
  // settings notice of the start is on show, they wait and the latest
  // follows it: a start's progress would otherwise replace it at once.
  void showStatus(const std::string& text);
  void showSettingsNotice();

  IndexController& service_;
  std::unique_ptr<SearchWindowController> windowController_;
  std::unique_ptr<SettingsWindowController> settingsController_;
  HotKey hotKey_;
  MainMenu* mainMenu_ = nullptr;
  QSystemTrayIcon* statusItem_ = nullptr;
  HandOver::Request launchRequest_;
  bool terminated_ = false;
  QTimer* noticeHold_ = nullptr;
  std::optional<std::string> afterNotice_;
};
