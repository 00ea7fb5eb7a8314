#pragma once
// Helpers of the settings window's tests.
#include <QApplication>
#include <QTest>
#include <QWidget>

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

}  // namespace SettingsTest
