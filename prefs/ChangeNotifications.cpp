/*
 * Turns a posted name into the matching signal of the single shared instance, and reports false
 * for a name it does not know.
 */
#include "prefs/ChangeNotifications.h"

ChangeNotifications& ChangeNotifications::shared() {
  // Made on first use and kept for the life of the process.
  static ChangeNotifications* instance = new ChangeNotifications;
  return *instance;
}

bool ChangeNotifications::post(const QString& name, const QVariant& object) {
  if (name == QLatin1String(columnsChangedName)) {
    emit columnsChanged();
  } else if (name == QLatin1String(appearanceChangedName)) {
    emit appearanceChanged();
  } else if (name == QLatin1String(hotkeyChangedName)) {
    emit hotkeyChanged();
  } else if (name == QLatin1String(permissionsChangedName)) {
    // Only this signal carries the object; the other branches drop it.
    emit permissionsChanged(object);
  } else {
    return false;
  }
  return true;
}
