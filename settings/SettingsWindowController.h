#pragma once
// The settings window: one window with seven sections, made on first use and
// kept for the life of the process; closing only hides it.
//
// The controller builds the header and the page of the current section from
// scratch whenever something may have changed: when the section changes,
// when the window is shown, after a probe of the mounted volumes, on its
// 2-second refresh tick while a network scan runs or the stored network scan
// results change, and when a page action asks for it. Pages keep no state:
// each build reads the settings store and the services again. A section's
// page is one builder member (its own .cpp file by topic) that appends
// groups to the page with addGroup() from the building blocks below.
//
// Every control carries its settings key (or the item it acts on) as its
// object name and writes the store the moment the user changes it. Changes
// that must take effect at once call their owner directly (theme, taskbar,
// login item, rules, the index service), post a change notification
// (prefs/ChangeNotifications), or, for what the application shell owns (the
// Help, the tray icon), emit a signal the shell is wired to; the settings
// window never calls the search window nor the shell.
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QStyle>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "index/FileIndex.h"
#include "platform/Mounts.h"
#include "service/IndexController.h"
#include "settings/NetworkStatus.h"
#include "settings/VolumeProbe.h"
#include "ui/MessageSheet.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDialog;
class QFileDialog;
class QPushButton;
class QTimer;
class QVBoxLayout;
class QWidget;
class SettingsRowView;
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
    void (SettingsWindowController::*build)();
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
  struct Seams {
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
  };

  // The application shell makes one, on first use, and keeps it; tests make
  // their own. The pages read and steer this index service; it must outlive
  // the controller.
  explicit SettingsWindowController(IndexController& service, Seams seams = {});
  ~SettingsWindowController() override;

  IndexController& service() const { return service_; }

  SettingsWindow* window() const { return window_; }
  Section current() const { return current_; }
  bool onboarding() const { return onboarding_; }

  // Brings the window up on the current section (or the one the environment
  // names), probes the volumes, builds the page and starts the refresh tick.
  void show(bool onboarding);
  // Sets the header for the current section and builds its page anew,
  // keeping the scroll position. Page actions call it directly; it is safe
  // from a control's own signal (the old page is deleted later).
  void rebuildContent();
  // A rebuild not asked for by the user (the tick, a probe): it waits while
  // a drop-down list or a sheet is open and runs once they are gone.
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
  // page shows these two).
  const std::vector<Volume>& probedVolumes() const { return probedVolumes_; }
  const std::vector<Permissions::MountedVolume>& cachedNetwork() const { return cachedNetwork_; }
  const std::vector<Permissions::MountedVolume>& cachedExternal() const { return cachedExternal_; }
  const VolumeProbe& volumeProbe() const { return *probe_; }
  // The volumes mounted now, read from the mount table on the calling
  // thread; connected desktop shares as the last probe found them.
  std::vector<Volume> mountedVolumes() const;

  // The query examples of the search page, one per line.
  static QString cheatSheet();

  // A string that changes whenever a stored network scan result changes.
  static std::string networkInfoFingerprint();

  // The sheet on the window, if one is open.
  MessageSheet* currentSheet() const { return sheet_; }
  // The network folder panel, while it is open.
  QFileDialog* folderPanel() const;

  // ------------------------------------------------ page building blocks
  using SwitchAction = void (SettingsWindowController::*)(QCheckBox*);
  using PopupAction = void (SettingsWindowController::*)(QComboBox*);
  using ButtonAction = void (SettingsWindowController::*)();

  // Appends a group header (the title in capitals) and the views to the
  // page, 16 pixels below the group before it.
  void addGroup(const QString& title, const QList<QWidget*>& views);
  // A switch bound to a settings key (its object name); without an action of
  // its own it stores its state under the key (switchChanged).
  QCheckBox* switchControl(const std::string& key, bool isOn, SwitchAction action = nullptr);
  // A 236-pixel pop-up with the titles, showing the given item (what the
  // key's reader applies); without an action of its own it stores the
  // chosen position under the key (popupChanged).
  QComboBox* popupControl(const std::string& key, const QStringList& titles, int item,
                          PopupAction action = nullptr);
  // A row that shows a value at its trailing edge.
  SettingsRowView* valueRow(const QString& title, const QString& value);
  // A push button of a page.
  QPushButton* pageButton(const QString& title, ButtonAction action, const QString& identifier = {});
  // The Boolean stored under the key; the fallback when absent or not a
  // Boolean.
  static bool defaultsBool(const std::string& key, bool fallback);

  // ------------------------------------------------ actions (General and Appearance)
  void switchChanged(QCheckBox* sender);
  void popupChanged(QComboBox* sender);
  void themeChanged(QComboBox* sender);
  void textSizeChanged(QComboBox* sender);
  void dateChanged(QComboBox* sender);
  void hotkeyChanged(QComboBox* sender);
  void dockChanged(QCheckBox* sender);
  void menuIconChanged(QCheckBox* sender);
  void loginChanged(QCheckBox* sender);
  void columnToggled(QCheckBox* sender);

  // ------------------------------------------------ actions (Search)
  void showHelp();
  void clearRecentQueries();
  void clearSavedQueries();
  void clearFrecency();

  // ------------------------------------------------ actions (Rules)
  void addNameRule();
  void addPathRule();
  void removeRule(QAbstractButton* sender);
  void volumeToggled(QCheckBox* sender);
  void networkChanged(QCheckBox* sender);

  // ------------------------------------------------ network volumes
  using NetworkVolumePhase = ::NetworkVolumePhase;
  // The state of a network volume's row.
  NetworkVolumePhase networkPhase(const Volume& volume, bool isIndexed, const std::optional<NetworkIndexInfo>& info,
                                  bool globalEnabled) const;
  // The volumes the network card lists, in its order: the mounted network
  // volumes, then those the index keeps, then those known only from stored
  // scan results, then from folder choices.
  std::vector<Volume> networkVolumeList() const;
  void toggleNetworkVolume(QCheckBox* sender);
  void chooseNetworkFolders(QAbstractButton* sender);
  void useWholeNetworkVolume(QAbstractButton* sender);
  void connectNetworkVolume(QAbstractButton* sender);
  void connectVolume(QAbstractButton* sender);
  void networkScanLimitChanged(QComboBox* sender);
  void presentNetworkFolderPanel(const std::string& mount, const QString& volumeName);
  void networkSelectionChanged();
  // Mounts the share at the address (an empty one asks for it, and stores
  // it for the mount when one is given).
  void mountNetworkVolume(const std::string& source, const std::optional<std::string>& mount);

  // ------------------------------------------------ actions (Index)
  void rebuildIndex();
  void compactIndex();
  void revealIndex();
  void deleteIndex();
  // A file size in decimal units with Russian unit names ("0 байт", "532 КБ",
  // "1,5 МБ").
  static QString byteCountText(int64_t bytes);

  // ------------------------------------------------ actions (Access)
  // Checks again what can be read: touches the folders and volumes once (on
  // the probe's thread), probes again and rebuilds the page at once (it says
  // that the check runs), when the probe is back (it says what was found
  // and when) and a second later in any case.
  void requestPrompts();
  // The folders of the home folder that the last probe could not list.
  const std::vector<std::string>& closedFolders() const { return closedFolders_; }

  // ------------------------------------------------ actions (Service)
  // A save dialog for the settings file; the settings are taken when it
  // opens.
  void exportSettings();
  // An open dialog for a settings file; what it holds is imported and the
  // application follows it at once.
  void importSettings();
  // The transfer error sheet with the text.
  void presentTransferError(const QString& message);

 signals:
  // After every page build (tests and the benchmark watch it).
  void contentRebuilt();
  // A sheet was opened on the window.
  void sheetOpened(MessageSheet* sheet);
  // The user asked for the Help (the Search page's button).
  void helpRequested();
  // "showMenuBarIcon" was stored (its switch, a settings import): the tray
  // icon must follow it at once.
  void menuBarIconSettingChanged();

 private:
  void setupSidebar();
  void windowWillClose();
  void applyEnvironment();
  void probeArrived(VolumeProbe::Result result);
  bool rebuildMustWait() const;
  // A setting was written: a failed write of the store is reported once.
  void stored();
  void checkStoreHealth();

  // Opens a sheet on the window (with the accessory view under its texts,
  // when given); answered runs with the button's index (-1: dismissed).
  MessageSheet* presentSheet(const QString& message, const QString& informative, const QStringList& buttons,
                             QWidget* accessory, std::function<void(int)> answered,
                             MessageSheet::Style style = MessageSheet::Style::plain);

  // Page builders, one per section.
  void buildGeneral();
  void buildAppearance();
  void buildSearch();
  void buildRules();
  void buildAccess();
  void buildIndex();
  void buildService();

  // Rules page helpers.
  SettingsRowView* ruleRow(const std::string& value, const std::string& kind);
  void askRule(const QString& title, const QString& message, bool isPath, const char* storageKey);
  void presentRuleError(const QString& message);
  std::vector<Volume> diskList() const;

  // Network card and Access page helpers.
  void buildNetworkFolders();
  QWidget* networkVolumeControls(const Volume& volume, bool isIndexed);
  QPushButton* actionButton(const QString& title, void (SettingsWindowController::*action)(QAbstractButton*),
                            const QString& identifier);
  SettingsRowView* accessRow(const QString& title, const QString& detail, Permissions::State state,
                             const QList<QWidget*>& buttons);
  std::chrono::system_clock::time_point now() const { return seams_.now(); }

  IndexController& service_;
  Seams seams_;
  SettingsWindow* window_;
  QVBoxLayout* stack_ = nullptr;  // the page being built
  bool groupAdded_ = false;
  Section current_ = Section::general;
  QTimer* timer_;
  bool onboarding_ = false;
  bool networkScanWasActive_ = false;
  std::string networkInfoKey_;
  std::vector<Volume> probedVolumes_;
  std::vector<Permissions::MountedVolume> cachedNetwork_;
  std::vector<Permissions::MountedVolume> cachedExternal_;
  std::vector<std::string> closedFolders_;
  bool accessProbed_ = false;
  // The check the user asked for on the Access page: running, or when its
  // answer came.
  bool checkRunning_ = false;
  std::optional<std::chrono::system_clock::time_point> lastCheckAt_;
  int64_t refreshTimes_ = 0;
  std::unique_ptr<VolumeProbe> probe_;
  QTimer* deferredRebuild_;
  QTimer* storeCheck_;
  QPointer<MessageSheet> sheet_;
  QPointer<QFileDialog> folderPanel_;
};
