/*
 * Helpers that GUI tests share: one-time setup of the environment, replacing the settings file,
 * and TestService, which builds a temporary tree and an index service with a watcher that never
 * reports changes and a scan that runs an optional afterScan hook. ScanHold uses that hook to stop
 * a scan until it is released, OpenedUrls catches file URLs that would otherwise go to the
 * desktop, and PrivateApplications points XDG_DATA_DIRS at a private folder.
 */
#include "gui/GuiTest.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>

#include "indexing/Exclusions.h"
#include "indexing/FileWatcher.h"
#include "indexing/Scanner.h"
#include "platform/Defaults.h"
#include "platform/Diary.h"
#include "platform/qt/MainQueue.h"
#include "service/IndexController.h"

namespace GuiTest {

void initEnvironment() {
  MainQueue::bind();
  // Static, so the log folder outlives every test in the program.
  static TempDir logs;
  Diary::setPathForTesting(logs / "app.log");
  // The trees live under the build tree, which may itself lie below a
  // folder the fixed rules exclude (a clone in /tmp).
  Scanner::setFixedPathRulesForTesting(false);
  resetSettings();
}

void resetSettings() { replaceSettings("{}"); }

void replaceSettings(const std::string& fileText) {
  auto& store = platform::Defaults::shared();
  // Changes still pending would be saved by reload() over the new file.
  store.flush();
  // Truncates the file and writes the new text in full.
  std::ofstream(store.path(), std::ios::trunc) << fileText;
  // Reloads only after the flush above, so the file now holds exactly fileText.
  store.reload();
}

}  // namespace GuiTest

namespace {
Volume volumeAt(const std::string& mount) {
  Volume v;
  v.id = v.mount = mount;
  // The name is what follows the last '/': "/x/tree" gives "tree". With no '/' at all, npos + 1
  // wraps to 0 and the name is the whole string.
  v.name = mount.substr(mount.find_last_of('/') + 1);
  v.fileSystem = "ext4";
  return v;
}
}  // namespace

TestService::TestService(const std::vector<std::string>& files, const std::vector<std::string>& volumeFolders)
    : root_(dir_ / "tree") {
  dir_.mkdir("tree");
  for (const auto& f : files) {
    // A trailing '/' marks a folder: "sub/" creates an empty folder instead of a file.
    if (!f.empty() && f.back() == '/')
      dir_.mkdir("tree/" + f);
    else
      dir_.write("tree/" + f, "x");
  }
  IndexController::Options o;
  o.makeWatcher = [] {
    // A stream that starts successfully and never reports anything, so the index changes only
    // through scans and installs.
    struct Quiet : FileWatcher::Stream {
      bool start() override { return true; }
      const char* backendName() const override { return "test"; }
    };
    return FileWatcher::create([](const FileWatcher::Paths&, uint64_t, platform::SerialQueue&,
                                  std::function<void(const FileWatcher::Paths&)>,
                                  std::function<void()>, const FileWatcher::Scope&) { return std::make_unique<Quiet>(); });
  };
  // With no volume folders the whole tree is one volume; otherwise each listed folder is its own
  // volume and the tree root is not one.
  if (volumeFolders.empty()) volumes_.push_back(volumeAt(root_));
  for (const auto& f : volumeFolders) volumes_.push_back(volumeAt(root_ + "/" + f));
  // The lambdas capture this copy by value; o.scan also captures this, for afterScan.
  const std::vector<Volume> volumes = volumes_;
  o.discover = [volumes] { return volumes; };
  o.scan = [this, volumes](FileIndex& into, const std::function<void(int64_t)>& onCount) {
    const auto stats = Scanner::scanVolumes(into, Scanner::volumesToScan(volumes), {}, 8, onCount);
    // Runs after the scan, before its result goes back to the service; ScanHold blocks here.
    if (afterScan) afterScan();
    return IndexController::ScanResult{stats.seconds};
  };
  const std::string snapshot = snapshotPath();
  o.snapshotPath = [snapshot] { return snapshot; };
  svc_ = IndexController::make(o);
}

TestService::~TestService() {
  // A scan still running reads the tree and calls afterScan: let it end.
  QDeadlineTimer deadline(60000);
  // Waits up to 60 s and keeps handling events while it waits.
  while (svc_->isScanning() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // The callbacks are cleared before the drain, so nothing calls them while the remaining work
  // finishes.
  svc_->onStatus = nullptr;
  svc_->onIndexChanged = nullptr;
  svc_->drainForTesting();
}

void TestService::install() {
  auto index = std::make_shared<FileIndex>();
  // Scans on the calling thread and hands the finished index to the service, without the service
  // running a scan of its own.
  Scanner::scanVolumes(*index, Scanner::volumesToScan(volumes_), {}, 8, {});
  svc_->install(index);
}

struct ScanHold::State {
  std::promise<void> open;
  // The shared future lets the hook wait on the gate while the promise stays in State.
  std::shared_future<void> gate = open.get_future().share();
  std::atomic<bool> held{false};
  bool released = false;
};

ScanHold::ScanHold(TestService& tree) : state_(std::make_shared<State>()) {
  // The hook holds its own share of State, so State outlives the ScanHold while the hook still
  // exists.
  tree.afterScan = [st = state_] {
    st->held = true;
    // Marks the scan as reached, then blocks it until release() sets the promise.
    st->gate.wait();
  };
}

ScanHold::~ScanHold() { release(); }

bool ScanHold::held() const { return state_->held; }

void ScanHold::release() {
  // The flag makes a second release a no-op; setting a promise twice throws std::future_error.
  if (state_->released) return;
  state_->released = true;
  state_->open.set_value();
}

// Registers this object's "open" slot as the handler for file URLs, so QDesktopServices::openUrl
// calls it instead of the desktop.
OpenedUrls::OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }

OpenedUrls::~OpenedUrls() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

// env_ is built with XDG_DATA_DIRS and the private folder, so applications are looked up only in
// dir_.
PrivateApplications::PrivateApplications() : env_("XDG_DATA_DIRS", dir_.path()) {
  // The file types come from the same data folders as the applications.
  for (const char* base : {"/usr/share", "/usr/local/share"}) {
    const std::string mime = std::string(base) + "/mime";
    // Only the first base with a readable mime.cache is linked in as dir_/mime.
    if (access((mime + "/mime.cache").c_str(), R_OK) == 0) {
      symlink(mime.c_str(), (dir_ / "mime").c_str());
      break;
    }
  }
}

void PrivateApplications::write(const std::string& file, const std::string& text) const {
  // Desktop entries go below applications/ in the private data folder.
  dir_.write("applications/" + file, text);
}
