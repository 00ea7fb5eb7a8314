#pragma once
// What every measure of the windows starts with: private settings, support
// folder and log in the run's scratch folder ("bench-<name>-home"), the
// offscreen platform unless told otherwise, and the application object with
// the engine's main queue bound to it.
#include <QApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/generator.h"
#include "indexing/Scanner.h"
#include "platform/Diary.h"
#include "platform/qt/MainQueue.h"
#include "service/IndexController.h"
#include "window/SearchField.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"

namespace bench {

struct GuiEnvironment {
  explicit GuiEnvironment(const std::string& name) : home(scratchDir() + "/bench-" + name + "-home") {
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Diary::setPathForTesting(scratchDir() + "/bench-" + name + ".log");
  }
  std::string home;
};

class GuiApp : public GuiEnvironment {
 public:
  explicit GuiApp(const std::string& name) : GuiEnvironment(name), app_(argc_, argv_) { MainQueue::bind(); }

 private:
  static inline int argc_ = 1;
  static inline char program_[] = "vantrel-bench";
  static inline char* argv_[] = {program_, nullptr};
  QApplication app_;
};

// An index service over one volume, the folder tree at root scanned into
// it, for the windows the benchmark makes; settings in store, snapshot in
// folder.
inline std::shared_ptr<IndexController> serveTree(const std::string& root, const std::string& folder,
                                                  platform::Defaults& store) {
  Volume volume;
  volume.id = volume.mount = root;
  volume.name = "tree";
  volume.fileSystem = "ext4";
  IndexController::Options o = gen::serviceOptions(folder, store);
  o.discover = [volume] { return std::vector<Volume>{volume}; };
  auto svc = IndexController::make(o);
  auto ix = std::make_shared<FileIndex>();
  Scanner::scanVolumes(*ix, {volume}, {}, 8, {});
  svc->install(ix);
  return svc;
}

// Searches in the window and waits for the answer (at most a minute).
inline bool searchFor(SearchWindowController& c, const QString& text) {
  bool done = false;
  const auto conn = QObject::connect(&c, &SearchWindowController::answerApplied, [&](qint64) { done = true; });
  c.window()->searchField->setText(text);
  c.runSearch(true);
  QElapsedTimer t;
  t.start();
  while (!done && t.elapsed() < 60000) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  QObject::disconnect(conn);
  return done;
}

}  // namespace bench
