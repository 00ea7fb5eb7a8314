#pragma once
// The settings window: one window with seven sections, made on first use and
// kept for the life of the process; closing only hides it.
//
// The controller keeps the window, the sidebar and the section shown, the
// 2-second refresh tick and the probe of the mounted volumes; each section's
// page is an object of its own (settings/*Page.h) that builds itself anew
// whenever something may have changed: when the section changes, when the
// window is shown, after a probe, on the tick while a network scan runs or
// the stored network scan results change, and when one of its actions asks
// for it. Each build reads the settings store and the services again.
//
// Every control carries its settings key (or the item it acts on) as its
// object name and writes the store the moment the user changes it. Changes
// that must take effect at once call their owner directly (theme, taskbar,
// login item, rules, the index service), post a change notification
// (prefs/ChangeNotifications), or, for what the application shell owns (the
// Help, the tray icon), emit a signal the shell is wired to; the settings
// window never calls the search window nor the shell.
#include <QObject>
#include <QSize>
#include <QStyle>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "settings/SettingsContext.h"

class AccessPage;
class NetworkCard;
class QFileDialog;
class SettingsPage;
class SettingsWindow;

class SettingsWindowController final : public QObject {
  Q_OBJECT

 public:
  enum class Section : int { general, appearance, search, rules, access, index, service };
  static constexpr int sectionCount = 7;

  struct SectionInfo {
    const char* title;
    const char* subtitle;
    const char* iconName;  // from the icon theme, else the standard icon
    QStyle::StandardPixmap fallbackIcon;
  };
  static const SectionInfo& info(Section section);
  // A raw value outside 0...6 makes no section.
  static std::optional<Section> sectionFromRaw(int raw);
  // The value of VNT_SETTINGS_SECTION: a decimal raw value (a sign allowed)
  // or a section name in English or Russian, any case.
  static std::optional<Section> sectionFromText(const QString& text);
  // The value of VNT_SETTINGS_SIZE: "<width>x<height>", any case, empty
  // pieces dropped.
  static std::optional<QSize> sizeFromText(const QString& text);

  // Where the controller looks at the world; tests and benchmarks replace
  // them.
  using Seams = SettingsSeams;

  // The application shell makes one, on first use, and keeps it; tests make
  // their own. The pages read and steer this index service; it must outlive
  // the controller.
  explicit SettingsWindowController(IndexController& service, Seams seams = {});
  ~SettingsWindowController() override;

  SettingsWindow* window() const { return window_; }
  Section current() const { return current_; }
  bool onboarding() const;

  // Brings the window up on the current section (or the one the environment
  // names), probes the volumes, builds the page and starts the refresh tick.
  void show(bool onboarding);
  // Sets the header for the current section and builds its page anew,
  // keeping the scroll position. Page actions call it directly; it is safe
  // from a control's own signal (the old page is deleted later).
  void rebuildContent();
  // A rebuild not asked for by the user (the tick, a probe): it waits while
  // a drop-down list or a dialog is open and runs once they are gone.
  void requestRebuild();
  // Refreshes the probe's results in the background, then rebuilds.
  void probeVolumes();
  // The sidebar's selection handler: switches section and scrolls to the top;
  // the section shown already changes nothing.
  void selectSection(Section section);
  // One run of the 2-second refresh (public for tests).
  void refreshTick();
  bool timerActive() const;

  // What the last probe found (empty before the first one arrives): every
  // volume, and the network and other volumes with their access (the Access
  // page shows these two), and the folders of the home folder it could not
  // list.
  const std::vector<Volume>& probedVolumes() const { return context_->probed().volumes; }
  const std::vector<Permissions::MountedVolume>& cachedNetwork() const { return context_->probed().network; }
  const std::vector<Permissions::MountedVolume>& cachedExternal() const { return context_->probed().external; }
  const std::vector<std::string>& closedFolders() const { return context_->probed().closedFolders; }
  const VolumeProbe& volumeProbe() const { return *probe_; }
  // The volumes mounted now, read from the mount table on the calling
  // thread; connected desktop shares as the last probe found them.
  std::vector<Volume> mountedVolumes() const { return context_->mountedVolumes(); }

  // A string that changes whenever a stored network scan result changes.
  static std::string networkInfoFingerprint();

  // The dialog on the window, if one is open.
  MessageDialog* currentDialog() const { return context_->dialog(); }
  // The network folder panel, while it is open.
  QFileDialog* folderPanel() const;

 signals:
  // After every page build (tests and the benchmark watch it).
  void contentRebuilt();
  // The user asked for the Help (the Search page's button).
  void helpRequested();
  // "showMenuBarIcon" was stored (its switch, a settings import): the tray
  // icon must follow it at once.
  void menuBarIconSettingChanged();

 private:
  void setupSidebar();
  void attach(SettingsPage* page);
  void windowWillClose();
  void applyEnvironment();
  void scheduleTick();
  void probeArrived(VolumeProbe::Result result);
  bool rebuildMustWait() const;
  // A setting was written: a failed write of the store is reported once.
  void stored();
  void checkStoreHealth();

  SettingsContext* context_;
  SettingsWindow* window_;
  NetworkCard* networkCard_;
  AccessPage* access_;
  std::array<SettingsPage*, sectionCount> pages_{};
  Section current_ = Section::general;
  bool networkScanWasActive_ = false;
  std::string networkInfoKey_;
  int64_t refreshTimes_ = 0;
  std::unique_ptr<VolumeProbe> probe_;
  // The 2-second refresh while the window is open, a rebuild that had to
  // wait, and the look at the store after a write.
  platform::Timer tick_;
  platform::Timer deferredRebuild_;
  platform::Timer storeCheck_;
};
