#pragma once
// One section's page of the settings window. The controller shows one page
// at a time and asks it to build itself anew whenever something may have
// changed (rebuild()); a page reads the settings store and the services
// again on every build, and keeps only what outlives a build: a check it
// started, a dialog it has open.
//
// A page tells its owner through signals: a setting was written (stored),
// the page must be built again now (rebuildRequested, safe from a control's
// own signal) or when nothing is open over it (refreshRequested).
#include <QObject>

#include <string>

class QCheckBox;
class QComboBox;
class SettingsContext;
class SettingsPageBuilder;

class SettingsPage : public QObject {
  Q_OBJECT

 public:
  explicit SettingsPage(SettingsContext& context, QObject* parent = nullptr);

  // Appends the page's groups, built from scratch, to the page being built.
  virtual void rebuild(SettingsPageBuilder& page) = 0;

  // What a switch and a pop-up without an action of their own do: store the
  // state, or the chosen position, under the control's key.
  void storeSwitch(QCheckBox* sender);
  void storePopup(QComboBox* sender);

  // The Boolean stored under the key; the fallback when absent or not a
  // Boolean.
  static bool defaultsBool(const std::string& key, bool fallback);
  // The key (or item) a control carries, as raw bytes.
  static std::string keyOf(const QObject* control);

 signals:
  void stored();
  void rebuildRequested();
  void refreshRequested();

 protected:
  SettingsContext& context_;
};
