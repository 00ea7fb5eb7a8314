// What the index service's event stream watches and reports: only what the
// index holds. And the trash the application moves items to is never
// indexed, wherever it lies.
#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/EventStream.h"
#include "platform/Trash.h"
#include "service/ServiceFixture.h"
#include "support/ScopedEnv.h"

namespace {

// The real event stream under the service, kept in sight: its watches,
// whether it still walks, and every path it delivered.
struct Probe {
  std::mutex mu;
  platform::EventStream* stream = nullptr;
  std::vector<std::string> delivered;

  size_t watches() {
    std::lock_guard lk(mu);
    return stream ? stream->watchCountForTesting() : 0;
  }
  bool walking() {
    std::lock_guard lk(mu);
    return !stream || stream->walkingForTesting();
  }
  std::vector<std::string> paths() {
    std::lock_guard lk(mu);
    return delivered;
  }
};

FileWatcher::StreamFactory probedStreams(std::shared_ptr<Probe> probe, platform::EventStream::Backend backend) {
  auto o = FileWatcher::defaultStreamOptions();
  o.backend = backend;
  o.latency = 0.05;
  auto real = FileWatcher::eventStreamFactory(o, [probe](platform::EventStream* s) {
    std::lock_guard lk(probe->mu);
    probe->stream = s;
  });
  return [probe, real](const FileWatcher::Paths& roots, uint64_t since, platform::SerialQueue& queue,
                       std::function<void(const FileWatcher::Paths&)> onPaths, std::function<void()> onOverflow,
                       const FileWatcher::Scope& scope) {
    auto record = [probe, onPaths](const FileWatcher::Paths& paths) {
      {
        std::lock_guard lk(probe->mu);
        probe->delivered.insert(probe->delivered.end(), paths.begin(), paths.end());
      }
      onPaths(paths);
    };
    return real(roots, since, queue, record, std::move(onOverflow), scope);
  };
}

bool atOrBelow(const std::string& p, const std::string& folder) {
  return p == folder || p.rfind(folder + "/", 0) == 0;
}

class WatchScope : public ServiceTest, public ::testing::WithParamInterface<platform::EventStream::Backend> {
 protected:
  bool inotify() const { return GetParam() == platform::EventStream::Backend::inotify; }
};

class OwnTrash : public ServiceTest {};

}  // namespace

TEST_P(WatchScope, ExcludedTreesAreNeitherWatchedNorReported) {
  ScopedEnv home("HOME", root + "/home");
  ScopedEnv data("XDG_DATA_HOME", root + "/xdg");
  Scanner::setFixedPathRulesForTesting(true);
  store.set("userExcludedPaths", std::vector<std::string>{root + "/private"});
  Scanner::reloadUserRules();
  struct Forget {
    platform::Defaults& store;
    ~Forget() {
      store.remove("userExcludedPaths");
      Scanner::reloadUserRules();
    }
  } forget{store};
  // Left out: a home cache (a fixed rule), a user-excluded folder, a .git
  // folder (a built-in name) and the home trash below $XDG_DATA_HOME.
  const std::vector<std::string> excluded = {root + "/home/.cache", root + "/private", root + "/repo/.git",
                                             root + "/xdg/Trash"};
  for (const char* d : {"home/.cache/a/b", "private/p/q", "repo/.git/o/p", "xdg/Trash/files", "xdg/Trash/info",
                        "home/keep"})
    dir.mkdir(std::string("tree/") + d);
  auto probe = std::make_shared<Probe>();
  streamFactory = probedStreams(probe, GetParam());
  svc = make(dir / "support/index.vtr");
  rescanAndWait();
  svc->startWatcher(platform::EventStream::sinceNow, {root});
  if (svc->streamBackend().empty() && !inotify()) GTEST_SKIP() << "fanotify is not permitted here";
  ASSERT_FALSE(svc->streamBackend().empty());
  ASSERT_TRUE(eventually([&] { return !probe->walking(); }));
  // tree, docs, music, home, home/keep, repo, xdg
  if (inotify()) {
    EXPECT_EQ(probe->watches(), 7u);
  }

  const int before = changes;
  for (const auto& d : excluded) {
    dir.mkdir(d.substr(dir.path().size() + 1) + "/fresh");
    dir.write(d.substr(dir.path().size() + 1) + "/fresh/new.txt", "x");
  }
  dir.write("tree/home/.cache/a/b/more.bin", "x");
  // Made with one call, so that it is one change: the only one to report.
  const std::string marker = root + "/docs/marker.txt";
  const int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  close(fd);
  bool seen = false;
  for (int k = 0; k < 600 && !seen; ++k) {
    seen = !find("marker").rows.empty();
    if (!seen) loop.runFor(0.05);
  }
  ASSERT_TRUE(seen);
  EXPECT_EQ(changes - before, 1);
  for (const auto& p : probe->paths())
    for (const auto& d : excluded) EXPECT_FALSE(atOrBelow(p, d)) << p;
  if (inotify()) {
    EXPECT_EQ(probe->watches(), 7u);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, WatchScope,
                         ::testing::Values(platform::EventStream::Backend::inotify,
                                           platform::EventStream::Backend::fanotify),
                         [](const auto& info) {
                           return std::string(info.param == platform::EventStream::Backend::inotify ? "inotify"
                                                                                                    : "fanotify");
                         });

TEST_F(OwnTrash, IsNotIndexedWhereverItLies) {
  // The home trash follows $XDG_DATA_HOME, here inside the indexed tree.
  ScopedEnv data("XDG_DATA_HOME", root + "/xdg");
  Scanner::setFixedPathRulesForTesting(true);
  dir.write("tree/xdg/Trash/files/earlier.txt", "t");
  dir.write("tree/xdg/Trash/info/earlier.txt.trashinfo", "i");
  // Where items of another disk go: $topdir/.Trash-$uid, $topdir/.Trash/$uid.
  const std::string uid = std::to_string(geteuid());
  dir.write("tree/disk/.Trash-" + uid + "/files/elsewhere.txt", "t");
  dir.write("tree/disk2/.Trash/" + uid + "/files/shared.txt", "t");
  dir.write("tree/disk2/.Trash/keep.txt", "k");
  rescanAndWait();
  for (const char* word : {"earlier", "elsewhere", "shared"}) EXPECT_TRUE(find(word).rows.empty()) << word;
  EXPECT_EQ(names(find("keep")), std::vector<std::string>{"keep.txt"});

  // Trashed from the window, which then reports both places.
  const auto moved = platform::Trash().moveToTrash(root + "/docs/report.txt");
  ASSERT_TRUE(moved.status.ok()) << moved.status.reason();
  ASSERT_TRUE(atOrBelow(moved.trashedPath, root + "/xdg/Trash")) << moved.trashedPath;
  svc->refreshPaths({root + "/docs/report.txt", moved.trashedPath});
  svc->syncOnData([] {});
  EXPECT_TRUE(find("report").rows.empty());
}
