#pragma once
// The General page: how the search window behaves, the taskbar and tray
// icons, starting at login, and the global hot key.
#include "settings/SettingsPage.h"

class GeneralPage final : public SettingsPage {
  Q_OBJECT

 public:
  using SettingsPage::SettingsPage;
  void rebuild(SettingsPageBuilder& page) override;

  void hotkeyChanged(QComboBox* sender);
  void dockChanged(QCheckBox* sender);
  void menuIconChanged(QCheckBox* sender);
  void loginChanged(QCheckBox* sender);

 signals:
  // "showMenuBarIcon" was stored: the tray icon must follow it at once.
  void menuBarIconSettingChanged();
};
