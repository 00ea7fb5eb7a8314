#pragma once
// The application delegate: brings the application up in a fixed order once
// the event loop is about to run, and stops it in order (hot key given up,
// index saved) when it quits. Closing windows never quits.
#include <QObject>
#include <QPointer>

#include <memory>

#include "app/HotKey.h"

class MainMenu;
class SearchWindowController;

class AppDelegate final : public QObject {
  Q_OBJECT

 public:
  explicit AppDelegate(QObject* parent = nullptr);
  ~AppDelegate() override;

  // The start-up sequence; called once on the main thread.
  void didFinishLaunching();
  // The orderly stop; called once, when the event loop is ending.
  void willTerminate();

  // None until launching has finished, then the one search window.
  SearchWindowController* windowController() const { return windowController_.get(); }
  HotKey& hotKey() { return hotKey_; }

  // A later start of the application handed a request to this one.
  void handleRequest(const QByteArray& type, const QByteArray& payload);

  // Registers the global hot key from "hotkeyMode".
  HotKey::Result registerHotkey();
  // The tray icon, unless the user turned it off ("showMenuBarIcon").
  void setupMenuBarIcon();
  void applyMenuBarIconSetting();

  // Delays of the testing switches and of the access introduction (tests
  // shorten them).
  double rebuildDelay = 3.0;
  double openSettingsDelay = 0.6;
  double onboardingDelay = 0.8;

 private:
  void applyDockPolicy();
  void registerServicesProvider();

  std::unique_ptr<SearchWindowController> windowController_;
  HotKey hotKey_;
  MainMenu* mainMenu_ = nullptr;
  bool terminated_ = false;
};
