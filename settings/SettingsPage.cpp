/*
 * Stores a switch's or pop-up's state in the shared settings store under the key the control
 * carries, and reads stored Booleans back with a fallback.
 */
#include "settings/SettingsPage.h"

#include <QCheckBox>
#include <QComboBox>

#include "platform/Defaults.h"
#include "settings/ControlBytes.h"

SettingsPage::SettingsPage(SettingsContext& context, QObject* parent) : QObject(parent), context_(context) {}

void SettingsPage::storeSwitch(QCheckBox* sender) {
  const std::string key = keyOf(sender);
  // A control that carries no key stores nothing and emits no stored signal.
  if (key.empty()) return;
  platform::Defaults::shared().set(key, sender->isChecked());
  emit stored();
}

void SettingsPage::storePopup(QComboBox* sender) {
  const std::string key = keyOf(sender);
  if (key.empty()) return;
  platform::Defaults::shared().set(key, sender->currentIndex());
  emit stored();
}

bool SettingsPage::defaultsBool(const std::string& key, bool fallback) {
  return platform::Defaults::shared().boolValue(key).value_or(fallback);
}

std::string SettingsPage::keyOf(const QObject* control) { return ControlBytes::read(control, "key"); }
