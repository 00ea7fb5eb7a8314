// vantrel-bench startup: a snapshot of N generated entries, then the index
// service's start() timed from the call until the first search answers,
// beside a plain load of the same snapshot in the same run.
//
// The saved disks equal the mounted ones, so start-up takes its usual road:
// load and install, then (off the main thread) the directory map, the event
// stream and the catch-up rescan. The rescan is held until the first answer
// (it would scan this machine's disks): what is timed is what the user waits
// for before the first results show.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <future>
#include <limits>

#include "bench/bench.h"
#include "bench/generator.h"
#include "bench/queries.h"
#include "indexing/FileWatcher.h"
#include "indexing/Snapshot.h"
#include "platform/Defaults.h"
#include "platform/Diary.h"
#include "platform/Queues.h"
#include "service/IndexController.h"

namespace {

struct Startup {
  double firstAnswer = 0;  // start() called .. first search answered
  double startReturn = 0;  // start() called .. start() returned
  size_t rows = 0;
};

Startup startOnce(const std::string& here, const std::string& snapshot, const std::string& query) {
  platform::MainLoop loop;
  platform::Defaults store(here + "/bench-startup-settings.json");
  std::ofstream(here + "/watch.json") << IndexController::WatchState{1, {"/"}}.encode();
  auto release = std::make_shared<std::promise<void>>();
  auto released = release->get_future().share();
  IndexController::Options o;
  o.discover = [] { return std::vector<Volume>{gen::bootVolume()}; };
  o.scan = [released](FileIndex&, const std::function<void(int64_t)>&) {
    released.wait();
    return IndexController::ScanResult{};
  };
  o.snapshotPath = [snapshot] { return snapshot; };
  o.defaults = &store;
  // No event stream on this machine's disks during a measurement.
  o.makeWatcher = [] { return FileWatcher::create(nullptr); };
  auto svc = IndexController::make(o);

  Startup s;
  bool answered = false;
  bench::Stopwatch sw;
  svc->start();
  s.startReturn = sw.seconds();
  svc->search(query, {}, SortMode::relevance, 200, [&](SearchResponse r) {
    s.firstAnswer = sw.seconds();
    s.rows = r.rows.size();
    answered = true;
  });
  loop.runUntil([&] { return answered; }, 3600);
  release->set_value();
  // The held rescan now swaps in an empty index and saves it: keep the
  // benchmark's snapshot out of its way.
  loop.runUntil([&] { return !svc->isScanning(); }, 3600);
  svc->drainForTesting();
  svc.reset();
  loop.runFor(0.3);
  unlink((here + "/bench-startup-settings.json").c_str());
  unlink((here + "/watch.json").c_str());
  return s;
}

int run(const bench::Args& args) {
  const int64_t n = args.getInt("entries", 1'000'000);
  if (n <= 100) {
    std::fprintf(stderr, "usage: vantrel-bench startup --entries N (more than 100) [--runs R]\n");
    return 2;
  }
  const int runs = static_cast<int>(std::max<int64_t>(1, args.getInt("runs", 2)));
  const std::string here = bench::scratchDir();
  Diary::setPathForTesting(here + "/bench-startup.log");
  const std::string master = here + "/bench-startup-master.vtr";
  const std::string snapshot = here + "/bench-startup.vtr";

  std::string query;
  size_t count = 0;
  {
    bench::Stopwatch build;
    auto ix = gen::buildIndex(static_cast<size_t>(n), 42);
    query = bench::standardQueries(*ix).words.front();
    count = ix->count();
    Snapshot::save(*ix, master);
    std::fprintf(stderr, "snapshot of %lld entries written in %.1f s; query \"%s\"\n", static_cast<long long>(n),
                 build.seconds(), query.c_str());
  }
  auto copyMaster = [&] {
    std::ifstream in(master, std::ios::binary);
    std::ofstream out(snapshot, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
  };
  copyMaster();
  Snapshot::load(snapshot);  // warms the page cache for both

  double loadS = std::numeric_limits<double>::infinity();
  Startup best;
  best.firstAnswer = std::numeric_limits<double>::infinity();
  for (int k = 0; k < runs; ++k) {
    {
      bench::Stopwatch sw;
      auto loaded = Snapshot::load(snapshot);
      const double s = sw.seconds();
      if (!loaded || loaded->count() != count) {
        std::fprintf(stderr, "load failed\n");
        return 1;
      }
      loadS = std::min(loadS, s);
    }
    copyMaster();  // the previous start-up's rescan replaced it
    const auto s = startOnce(here, snapshot, query);
    if (s.firstAnswer < best.firstAnswer) best = s;
    copyMaster();
  }
  unlink(snapshot.c_str());
  unlink(master.c_str());
  std::fprintf(stderr, "start() returned after %.3f s; first answer %.3f s with %zu rows\n", best.startReturn,
               best.firstAnswer, best.rows);
  std::printf("entries=%zu startup_s=%.3f load_s=%.3f start_return_s=%.3f\n", count,
              best.firstAnswer, loadS, best.startReturn);
  return 0;
}

bench::Register reg("startup", "--entries N [--runs R]", run);

}  // namespace
