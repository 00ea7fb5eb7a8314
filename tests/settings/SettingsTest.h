#pragma once
// Helpers of the settings window's tests.
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <fstream>
#include <string>

#include "platform/Defaults.h"
#include "settings/SettingsWindow.h"
#include "settings/SettingsWindowController.h"
#include "ui/MessageDialog.h"

namespace SettingsTest {

// The control of the page shown with this object name (its key or item).
template <typename T>
T* control(SettingsWindowController& c, const QString& name) {
  return c.window()->page()->findChild<T*>(name);
}

// Shows the window on the section.
inline void open(SettingsWindowController& c, SettingsWindowController::Section section) {
  c.show(false);
  c.selectSection(section);
}

// The settings file holds exactly this JSON text from now on.
inline void writeSettings(const std::string& json) {
  auto& store = platform::Defaults::shared();
  std::ofstream(store.path(), std::ios::trunc) << json;
  store.reload();
}

// The dialog open on the window (a page opens its dialogs as it acts).
inline MessageDialog* openDialog(SettingsWindowController& c) { return c.currentDialog(); }

}  // namespace SettingsTest
