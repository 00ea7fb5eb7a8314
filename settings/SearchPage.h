#pragma once
// The Search page: how many results a search shows, the query examples with
// the way to the help window, and clearing the three histories.
#include <QString>

#include "settings/SettingsPage.h"

class SearchPage final : public SettingsPage {
  Q_OBJECT

 public:
  using SettingsPage::SettingsPage;
  void rebuild(SettingsPageBuilder& page) override;

  // The query examples, one per line.
  static QString cheatSheet();

  // The histories are read again when next needed; nothing is shown here.
  void clearRecentQueries();
  void clearSavedQueries();
  void clearFrecency();

 signals:
  // The user asked for the Help.
  void helpRequested();
};
