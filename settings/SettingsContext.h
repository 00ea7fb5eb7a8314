#pragma once
// What the settings window's pages share: the index service they read and
// steer, the world as the controller's seams show it (the mount table, the
// index's volumes, scan states, the clocks, the mounter), what the last
// volume probe found, and the window with its one dialog at a time.
//
// The controller owns it, fills in the probe's answers and the window; the
// pages only read it and open their dialogs through it.
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "index/FileIndex.h"
#include "platform/Mounts.h"
#include "service/IndexController.h"
#include "settings/VolumeProbe.h"
#include "ui/MessageDialog.h"

namespace platform {
class Clock;
}
class SettingsWindow;

// Where the settings window looks at the world; tests and benchmarks
// replace them.
struct SettingsSeams {
  // The mount table, read on the main thread by the refresh tick (default:
  // this process's table). Reading it never touches a mount point.
  std::function<std::vector<platform::MountEntry>()> mountTable;
  // The probe's work, on a thread of its own (default: volume discovery).
  VolumeProbe::Job probe;
  // What the probe does first when access is requested (default: the
  // folder prompts of Permissions), on the probe's thread.
  std::function<void()> prompts;
  // The volumes the index keeps (default: the index service's).
  std::function<std::vector<Volume>()> indexVolumes;
  // The index service's scan state of a mount (default: the service's).
  std::function<std::optional<IndexController::NetworkState>(const std::string& mount)> networkState;
  // The clock of scan times and result dates (default: the system clock).
  std::function<std::chrono::system_clock::time_point()> now;
  // Mounts a share from its checked "smb://" address (default: Mounter).
  std::function<void(const std::string& address)> mount;
  // What times the refresh tick and every other wait of the window
  // (default: the main thread's clock).
  platform::Clock* clock = nullptr;
};

class SettingsContext final : public QObject {
  Q_OBJECT

 public:
  // Fills in the seams left empty with the defaults.
  SettingsContext(IndexController& service, SettingsSeams seams, QObject* parent = nullptr);

  IndexController& service() const { return service_; }
  const SettingsSeams& seams() const { return seams_; }
  platform::Clock& clock() const { return *seams_.clock; }
  std::chrono::system_clock::time_point now() const { return seams_.now(); }

  // The window the dialogs and panels open on (set once by the controller).
  SettingsWindow* window() const { return window_; }
  void setWindow(SettingsWindow* window) { window_ = window; }

  // What the last probe found (empty before the first one arrives).
  const VolumeProbe::Result& probed() const { return probed_; }
  bool hasProbed() const { return hasProbed_; }
  void setProbed(VolumeProbe::Result result);

  // The volumes mounted now, read from the mount table on the calling
  // thread; connected desktop shares as the last probe found them.
  std::vector<Volume> mountedVolumes() const;

  // Opens a dialog on the window (with the accessory view under its texts,
  // when given); answered runs with the button's index (-1: dismissed).
  MessageDialog* presentDialog(const QString& message, const QString& informative, const QStringList& buttons,
                             QWidget* accessory, std::function<void(int)> answered,
                             MessageDialog::Style style = MessageDialog::Style::plain);
  // The dialog on the window, if one is open.
  MessageDialog* dialog() const { return dialog_; }

 private:
  IndexController& service_;
  SettingsSeams seams_;
  SettingsWindow* window_ = nullptr;
  VolumeProbe::Result probed_;
  bool hasProbed_ = false;
  QPointer<MessageDialog> dialog_;
};
