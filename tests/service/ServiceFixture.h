#pragma once
// A service over a small tree in a temporary folder, with its snapshot,
// settings and log beside it, a fake event stream the test can feed, and the
// volume list and mount listings in the test's hands.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "indexing/Exclusions.h"
#include "indexing/FileWatcher.h"
#include "indexing/Scanner.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Diary.h"
#include "platform/Mounts.h"
#include "platform/Queues.h"
#include "service/Frecency.h"
#include "service/IndexController.h"
#include "support/TempDir.h"

namespace {

bool exists(const std::string& p) {
  struct stat st{};
  return stat(p.c_str(), &st) == 0;
}

unsigned modeOf(const std::string& p) {
  struct stat st{};
  stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

Volume volumeAt(const std::string& mount) {
  Volume v;
  v.id = mount;
  v.mount = mount;
  v.name = mount.substr(mount.find_last_of('/') + 1);
  v.fileSystem = "ext4";
  return v;
}

Volume networkVolumeAt(const std::string& mount) {
  Volume v = volumeAt(mount);
  v.isNetwork = true;
  v.fileSystem = "nfs4";
  v.source = "nas:/export/" + v.name;
  return v;
}

class ServiceTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string root = dir / "tree";
  platform::Defaults store{dir / "settings.json"};
  platform::MainLoop loop;
  // The service's clock (the save throttle): moved by the test.
  platform::ManualClock clock;
  std::atomic<int> scans{0};
  std::function<void()> afterScan;  // runs when the scan has read the tree, on the work queue
  std::vector<std::string> statuses;
  int changes = 0;
  // What discovery finds mounted: the local tree, unless a test says more.
  std::vector<Volume> mounted{volumeAt(root)};
  std::mutex mountedMu;
  // Lists a mount's names for the service (default: the real listing).
  std::function<std::vector<std::string>(const std::string&)> listMount;
  // Makes the index without dead entries (default: the service's own way).
  std::function<std::shared_ptr<FileIndex>(const FileIndex&)> reclaim;
  std::shared_ptr<IndexController> svc;

  // Set before make(): the watcher's streams come from here instead of the
  // fake one.
  FileWatcher::StreamFactory streamFactory;
  // The fake stream's signals, once the watcher has started it.
  std::function<void()> overflow;
  std::function<void(const FileWatcher::Paths&)> deliver;
  std::atomic<int> streamStarts{0};

  void SetUp() override {
    dir.write("tree/docs/report.txt", "r");
    dir.write("tree/docs/отчёт.pdf", "p");
    dir.write("tree/music/song.mp3", "s");
    dir.write("tree/music/план.txt", "p");
    dir.mkdir("support");
    Diary::setPathForTesting(dir / "app.log");
    Frecency::setStoreForTesting(&store);
    Scanner::setDefaultsForTesting(&store);
    Scanner::setFixedPathRulesForTesting(false);  // fixtures may sit below /tmp
    svc = make(dir / "support/index.vtr");
  }
  void TearDown() override {
    // A queued snapshot write may still hold the service and read the
    // settings store; wait until the service is gone before the fixture's
    // store and folder go away.
    std::weak_ptr<IndexController> gone = svc;
    svc.reset();
    for (int k = 0; k < 3000 && !gone.expired(); ++k) loop.runFor(0.01);
    EXPECT_TRUE(gone.expired());
    Frecency::setStoreForTesting(nullptr);
    Scanner::setDefaultsForTesting(nullptr);
    Scanner::setFixedPathRulesForTesting(true);
  }

  void setMounted(std::vector<Volume> v) {
    std::lock_guard lk(mountedMu);
    mounted = std::move(v);
  }

  std::shared_ptr<IndexController> make(const std::string& snapshot) {
    IndexController::Options o;
    o.makeWatcher = [this] {
      if (streamFactory) return FileWatcher::create(streamFactory);
      struct Fake : FileWatcher::Stream {
        bool start() override { return true; }
        const char* backendName() const override { return "fake"; }
      };
      return FileWatcher::create([this](const FileWatcher::Paths&, uint64_t, platform::SerialQueue& queue,
                                        std::function<void(const FileWatcher::Paths&)> onPaths,
                                        std::function<void()> onOverflow, const FileWatcher::Scope&) {
        overflow = std::move(onOverflow);
        // Delivered on the watcher's queue, as a real stream does.
        deliver = [&queue, onPaths](const FileWatcher::Paths& paths) {
          queue.async([onPaths, paths] { onPaths(paths); });
        };
        ++streamStarts;
        return std::make_unique<Fake>();
      });
    };
    o.discover = [this] {
      std::lock_guard lk(mountedMu);
      return mounted;
    };
    o.scan = [this](FileIndex& into, const std::function<void(int64_t)>& onCount) {
      ++scans;
      std::vector<Volume> local;
      {
        std::lock_guard lk(mountedMu);
        for (const auto& v : mounted)
          if (!v.isNetwork) local.push_back(v);
      }
      const auto stats = Scanner::scanVolumes(into, local, {}, 96, onCount);
      if (afterScan) afterScan();
      return IndexController::ScanResult{stats.seconds};
    };
    o.snapshotPath = [snapshot] { return snapshot; };
    o.defaults = &store;
    o.clock = &clock;
    o.reclaim = [this](const FileIndex& copy) {
      auto seam = reclaim;
      return seam ? seam(copy) : copy.withoutDead();
    };
    o.listMount = [this](const std::string& m) {
      auto seam = listMount;
      return seam ? seam(m) : platform::Mounts::listNames(m);
    };
    auto s = IndexController::make(o);
    s->onStatus = [this](const std::string& t) { statuses.push_back(t); };
    s->onIndexChanged = [this] { ++changes; };
    return s;
  }

  void rescanAndWait(bool preserveOffline = true) {
    svc->rescan("Перестройка индекса", preserveOffline);
    ASSERT_TRUE(loop.runUntil([&] { return !svc->isScanning(); }, 30));
    svc->syncOnData([] {});
  }

  SearchResponse find(const std::string& text, FilterState f = {}, SortMode sort = SortMode::relevance,
                      int limit = 200) {
    std::optional<SearchResponse> answer;
    svc->search(text, f, sort, limit, [&](SearchResponse r) { answer = std::move(r); });
    EXPECT_TRUE(loop.runUntil([&] { return answer.has_value(); }, 30));
    return answer.value_or(SearchResponse{});
  }

  static std::vector<std::string> names(const SearchResponse& r) {
    std::vector<std::string> out;
    for (const auto& row : r.rows) out.push_back(row.name);
    return out;
  }

  // Waits for a condition that another thread changes (the main loop only
  // wakes for its own tasks).
  bool eventually(const std::function<bool()>& pred, double seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline)
      if (loop.runUntil(pred, 0.02)) return true;
    return pred();
  }

  // Drops the service and waits until it is gone (its queued writes done),
  // then makes a new one over the same files.
  void restart(const std::string& snapshot) {
    std::weak_ptr<IndexController> gone = svc;
    svc.reset();
    ASSERT_TRUE(eventually([&] { return gone.expired(); }));
    svc = make(snapshot);
  }

  bool sawStatus(const std::string& text) const {
    return std::find(statuses.begin(), statuses.end(), text) != statuses.end();
  }
};

}  // namespace
