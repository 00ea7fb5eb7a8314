#pragma once
// The Rules page: the user's exclusion rules by folder name and by path,
// added through small dialogs and removed from their rows, the network
// switch, and a switch per disk for indexing it at all.
#include <QString>

#include <string>
#include <vector>

#include "index/FileIndex.h"
#include "settings/SettingsPage.h"

class NetworkCard;
class QAbstractButton;
class SettingsRowView;

class RulesPage final : public SettingsPage {
  Q_OBJECT

 public:
  RulesPage(SettingsContext& context, NetworkCard& networkCard, QObject* parent = nullptr);
  void rebuild(SettingsPageBuilder& page) override;

  void addNameRule();
  void addPathRule();
  void removeRule(QAbstractButton* sender);
  void volumeToggled(QCheckBox* sender);

 private:
  SettingsRowView* ruleRow(const std::string& value, const std::string& kind);
  void askRule(const QString& title, const QString& message, bool isPath, const char* storageKey);
  void presentRuleError(const QString& message);
  // Every volume of the index, then each switched-off mount the index no
  // longer holds.
  std::vector<Volume> diskList() const;

  NetworkCard& networkCard_;
};
