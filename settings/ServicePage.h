#pragma once
// The Service page: the settings file (export and import) and the switch of
// the anonymous install statistics.
#include <QString>

#include "settings/SettingsPage.h"

class ServicePage final : public SettingsPage {
  Q_OBJECT

 public:
  using SettingsPage::SettingsPage;
  void rebuild(SettingsPageBuilder& page) override;

  // A save dialog for the settings file; the settings are taken when it
  // opens.
  void exportSettings();
  // An open dialog for a settings file; what it holds is imported and the
  // application follows it at once.
  void importSettings();
  // The transfer error dialog with the text.
  void presentTransferError(const QString& message);

 signals:
  // An import stored "showMenuBarIcon" (among others): the tray icon must
  // follow it at once.
  void menuBarIconSettingChanged();
};
