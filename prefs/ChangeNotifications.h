#pragma once
// The process-wide change notifications between the windows. The settings
// window posts them after storing a setting that must take effect at once;
// the search window and the application delegate observe them (connect with
// the observer as context object). Every signal is emitted synchronously on
// the main thread, so observers have run when the poster's action returns.
#include <QObject>
#include <QString>
#include <QVariant>

class ChangeNotifications final : public QObject {
  Q_OBJECT

 public:
  // The notification names, as settings exports and logs spell them.
  static constexpr const char* columnsChangedName = "vantrel.columnsChanged";
  static constexpr const char* appearanceChangedName = "vantrel.appearanceChanged";
  static constexpr const char* hotkeyChangedName = "vantrel.hotkeyChanged";
  static constexpr const char* permissionsChangedName = "vantrel.permissionsChanged";

  static ChangeNotifications& shared();

  // Emits the signal of that name; false for an unknown name. The object is
  // passed on only by permissionsChanged.
  bool post(const QString& name, const QVariant& object = {});

 signals:
  // The "col." keys or the pause switch changed: re-apply column visibility.
  void columnsChanged();
  // Text size or date format changed: re-read them and redraw the rows.
  void appearanceChanged();
  // The hot-key choice changed: register the global hot key again.
  void hotkeyChanged();
  // A string object is the access banner's new title; anything else hides it.
  void permissionsChanged(const QVariant& object);

 private:
  ChangeNotifications() = default;
  Q_DISABLE_COPY_MOVE(ChangeNotifications)
};
