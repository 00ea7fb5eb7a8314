// vantrel-bench watch --root DIR: the index service over one folder, driven
// line by line on standard input, for tests and for anyone who wants to see
// the live index at work. Commands (each answer ends with a line "end"):
//   sync         returns once every change made before it is in the index
//   dump         every live entry at or below DIR, one path a line
//   search TEXT  the paths of the rows a search for TEXT answers
//   quit         stops the service and exits
// Paths are raw bytes; a line feed in a path is written "\n", a backslash
// "\\". The backend follows VNT_STREAM. Ends with one key=value line.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <iostream>
#include <mutex>
#include <thread>

#include "bench/ServiceWait.h"
#include "bench/bench.h"
#include "indexing/FileWatcher.h"
#include "indexing/LiveIndex.h"
#include "indexing/Scanner.h"
#include "indexing/VolumeScanner.h"
#include "platform/Diary.h"
#include "platform/EventStream.h"
#include "platform/Mounts.h"
#include "platform/Paths.h"
#include "platform/Queues.h"
#include "service/IndexController.h"

namespace {

std::string escaped(const std::string& p) {
  std::string out;
  out.reserve(p.size());
  for (char c : p) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else
      out.push_back(c);
  }
  return out;
}

// The stream the service runs, kept in sight so that start-up can wait for
// inotify to watch every folder that is there.
struct StreamProbe {
  std::mutex mu;
  platform::EventStream* stream = nullptr;
  bool walking() {
    std::lock_guard lk(mu);
    return !stream || stream->walkingForTesting();
  }
};

int run(const bench::Args& args) {
  const auto rootArg = args.get("root");
  if (!rootArg || rootArg->empty()) {
    std::fprintf(stderr, "usage: vantrel-bench watch --root DIR\n");
    return 2;
  }
  char real[4096];
  if (!realpath(rootArg->c_str(), real)) {
    std::fprintf(stderr, "no such folder: %s\n", rootArg->c_str());
    return 2;
  }
  const std::string root = real;
  // What the user asked to watch is watched, wherever it lies (/tmp too).
  Scanner::setFixtureRootForTesting(root);
  // The service's own files stay out of the watched tree.
  const std::string state = platform::supportDir() + "/watch-" + std::to_string(getpid());
  platform::makeDirs(state, 0700);
  Diary::setPathForTesting(state + "/app.log");

  Volume vol;
  vol.id = vol.mount = root;
  vol.name = root.substr(root.find_last_of('/') + 1);
  vol.fileSystem = "local";
  platform::MainLoop loop;
  auto probe = std::make_shared<StreamProbe>();
  IndexController::Options o;
  o.discover = [vol] { return std::vector<Volume>{vol}; };
  // Set on quit: the first scan stops reading at once.
  static std::atomic<bool> quitting{false};
  o.scan = [vol](FileIndex& into, const std::function<void(int64_t)>& onCount) {
    const std::atomic<bool>& cancel = quitting;
    Scanner::reloadUserRules();
    const auto table = platform::Mounts::read();
    const auto foreign = VolumeScanner::foreignMounts(table, VolumeScanner::discover(table, ""));
    const auto stats = Scanner::scanVolumes(into, {vol}, foreign, 96, onCount, &cancel);
    return IndexController::ScanResult{stats.seconds};
  };
  o.snapshotPath = [state] { return state + "/index.vtr"; };
  o.makeWatcher = [probe] {
    return FileWatcher::create(
        FileWatcher::eventStreamFactory(FileWatcher::defaultStreamOptions(), [probe](platform::EventStream* s) {
          std::lock_guard lk(probe->mu);
          probe->stream = s;
        }));
  };
  auto svc = IndexController::make(o);

  // Commands are read on their own thread so that "quit" is heard while the
  // first scan still runs.
  std::mutex mu;
  std::vector<std::string> commands;
  std::atomic<bool> inputClosed{false};
  std::thread reader([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      std::lock_guard lk(mu);
      commands.push_back(line);
      if (line == "quit") break;
    }
    inputClosed = true;
  });
  auto nextCommand = [&](std::string& out) {
    std::lock_guard lk(mu);
    if (commands.empty()) return false;
    out = commands.front();
    commands.erase(commands.begin());
    return true;
  };

  svc->rescan("Первичная индексация", false);
  bool ready = false;   // scanned and watching
  bool failed = false;  // no event stream could be had
  auto becomeReady = [&] {
    if (ready || failed || svc->isScanning()) return;
    svc->startWatcher(platform::EventStream::sinceNow, {root});
    if (svc->streamBackend().empty()) {
      std::fprintf(stderr, "no event stream (VNT_STREAM=%s)\n", std::getenv("VNT_STREAM") ? std::getenv("VNT_STREAM") : "");
      failed = true;
      return;
    }
    // inotify adds its watches in the background: changes in a folder
    // before its watch exists would go unseen.
    if (svc->streamBackend() == "inotify") {
      const double until = bench::nowSeconds() + 60;
      while (probe->walking() && bench::nowSeconds() < until) loop.runFor(0.01);
    }
    ready = true;
  };

  int syncs = 0;
  auto sync = [&] {
    const std::string token = "vantrelsync" + std::to_string(getpid()) + "x" + std::to_string(++syncs);
    bench::syncThroughMarker(*svc, loop, root, token, 60);
    svc->drainForTesting();
  };
  auto dump = [&] {
    std::vector<std::string> out;
    const auto ix = svc->currentIndexForTesting();
    svc->syncOnData([&] {
      for (size_t i = 0; i < ix->count(); ++i) {
        const auto e = static_cast<int32_t>(i);
        if (ix->isDead(e)) continue;
        std::string p = ix->path(e);
        if (p == root || p.rfind(root + "/", 0) == 0) out.push_back(std::move(p));
      }
    });
    return out;
  };

  bool quit = false;
  while (!quit) {
    becomeReady();
    if (failed) break;
    std::string cmd;
    if (!nextCommand(cmd)) {
      if (inputClosed) break;
      loop.runFor(0.01);
      continue;
    }
    if (cmd == "quit") {
      quit = true;
    } else {
      bench::waitFor(loop, [&] {
        becomeReady();
        return ready || failed;
      }, 3600);
      if (failed) break;
      if (cmd == "sync") {
        sync();
      } else if (cmd == "dump") {
        for (const auto& p : dump()) std::printf("%s\n", escaped(p).c_str());
      } else if (cmd.rfind("search ", 0) == 0) {
        for (const auto& p : bench::searchPaths(*svc, loop, cmd.substr(7))) std::printf("%s\n", escaped(p).c_str());
      } else {
        std::printf("error unknown command\n");
      }
    }
    std::printf("end\n");
    std::fflush(stdout);
  }
  const std::string backend = svc->streamBackend();
  const int64_t entries = svc->totalCount();
  quitting = true;
  svc->shutdown();
  svc.reset();
  if (reader.joinable()) {
    if (quit || inputClosed)
      reader.join();
    else
      reader.detach();
  }
  std::vector<std::string> rm = {"rm", "-rf", state};
  bench::timeProcess(rm);
  std::printf("entries=%lld backend=%s\n", static_cast<long long>(entries), backend.empty() ? "none" : backend.c_str());
  std::fflush(stdout);
  return failed ? 3 : 0;
}

bench::Register reg("watch", "--root DIR (commands on standard input: sync, dump, search TEXT, quit)", run);

}  // namespace
