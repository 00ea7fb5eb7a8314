#pragma once
// Shared helpers of the GUI tests: a private environment, an index service
// over a small folder tree, and a recorder for opened URLs.
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "index/FileIndex.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

class IndexController;

namespace GuiTest {

// Binds the engine's main queue to the Qt event loop and sends the log into
// the build tree. Call once, from initTestCase.
void initEnvironment();
// Empties the shared settings store, so each test starts from defaults.
void resetSettings();
// Makes the settings file hold exactly this text (damaged or not) and reads
// it.
void replaceSettings(const std::string& fileText);

}  // namespace GuiTest

// An index service over a folder tree written under the build tree, with
// its snapshot and a do-nothing event stream beside it; the windows under
// test are given service().
class TestService {
 public:
  // Writes the files (relative paths, parents made as needed). The tree is
  // one volume, or, when folders of it are named, each of them is a volume
  // of its own. Scans leave out the volumes switched off in the settings.
  explicit TestService(const std::vector<std::string>& files, const std::vector<std::string>& volumeFolders = {});
  ~TestService();
  TestService(const TestService&) = delete;
  TestService& operator=(const TestService&) = delete;

  IndexController& service() { return *svc_; }
  std::shared_ptr<IndexController> shared() { return svc_; }
  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const { return root_ + "/" + rel; }
  const std::vector<Volume>& volumes() const { return volumes_; }
  std::string snapshotPath() const { return dir_ / "index.vtr"; }

  // Scans the tree and installs the result, as a loaded snapshot would be.
  void install();
  // Runs on the service's scan (on its index queue) after the tree was read.
  std::function<void()> afterScan;

 private:
  TempDir dir_;
  std::string root_;
  std::vector<Volume> volumes_;
  std::shared_ptr<IndexController> svc_;
};

// Stops every later scan of a TestService once it has read its tree, until
// released (at the latest when the hold goes): tests see the service in the
// middle of a scan.
class ScanHold {
 public:
  explicit ScanHold(TestService& tree);
  ~ScanHold();
  ScanHold(const ScanHold&) = delete;
  ScanHold& operator=(const ScanHold&) = delete;
  // A scan waits at the hold now, or did.
  bool held() const;
  void release();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The only applications folder besides the private home's while it lives
// (XDG_DATA_DIRS points at it); the system's file types stay known.
class PrivateApplications {
 public:
  PrivateApplications();
  // Writes applications/<file> with this text.
  void write(const std::string& file, const std::string& text) const;

 private:
  TempDir dir_;
  ScopedEnv env_;
};

// Catches every file URL the windows ask the desktop to open.
class OpenedUrls final : public QObject {
  Q_OBJECT

 public:
  OpenedUrls();
  ~OpenedUrls() override;
  QList<QUrl> urls;

 public slots:
  void open(const QUrl& url) { urls.push_back(url); }
};
