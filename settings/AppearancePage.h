#pragma once
// The Appearance page: the theme, the size of the results' text, the date
// format and the optional result columns.
#include "settings/SettingsPage.h"

class AppearancePage final : public SettingsPage {
  Q_OBJECT

 public:
  using SettingsPage::SettingsPage;
  void rebuild(SettingsPageBuilder& page) override;

  void themeChanged(QComboBox* sender);
  // The text size or the date format: the results are drawn anew.
  void resultLookChanged(QComboBox* sender);
  void columnToggled(QCheckBox* sender);
};
