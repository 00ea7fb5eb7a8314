#pragma once
// Builds one settings page out of the building blocks: groups of cards, the
// rows in them and the controls at the rows' trailing edges. Every control
// carries its settings key (or the item it acts on) as its object name;
// its action runs on the page that is being built.
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QPushButton;
class QVBoxLayout;
class QWidget;
class SettingsPage;
class SettingsRowView;
class WrappingLabel;

class SettingsPageBuilder {
 public:
  using SwitchAction = std::function<void(QCheckBox*)>;
  using PopupAction = std::function<void(QComboBox*)>;
  using ButtonAction = std::function<void()>;
  using SenderAction = std::function<void(QAbstractButton*)>;

  // Builds into the layout, for the page whose actions the controls call.
  SettingsPageBuilder(SettingsPage& page, QVBoxLayout* stack);

  // Appends a group header (the title in capitals) and the views to the
  // page, 16 pixels below the group before it.
  void addGroup(const QString& title, const QList<QWidget*>& views);

  // A switch bound to a settings key (its object name); without an action of
  // its own it stores its state under the key.
  QCheckBox* switchControl(const std::string& key, bool isOn, SwitchAction action = {});
  // A 236-pixel pop-up with the titles, showing the given item (what the
  // key's reader applies); without an action of its own it stores the
  // chosen position under the key.
  QComboBox* popupControl(const std::string& key, const QStringList& titles, int item, PopupAction action = {});
  // A push button of a page, a little wider than the style makes it.
  QPushButton* pageButton(const QString& title, ButtonAction action, const QString& identifier = {});
  // A push button that hands itself to its action (which reads what it
  // carries).
  QPushButton* actionButton(const QString& title, SenderAction action, const QString& identifier);

  // A row with a control at its trailing edge (or none).
  static SettingsRowView* row(const QString& title, const QString& detail, QWidget* control = nullptr);
  // A row with a switch bound to a key (what switchControl makes).
  SettingsRowView* switchRow(const QString& title, const QString& detail, const std::string& key, bool isOn,
                             SwitchAction action = {});
  // A row that shows a value at its trailing edge.
  static SettingsRowView* valueRow(const QString& title, const QString& value);
  // A note in small secondary text.
  static WrappingLabel* note(const QString& text);

 private:
  SettingsPage& page_;
  QVBoxLayout* stack_;
  bool groupAdded_ = false;
};
