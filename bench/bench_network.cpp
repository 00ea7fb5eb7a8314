// vantrel-bench network: one folder tree indexed through the incremental
// network scanner, every directory merged into a live index on a serial data
// queue as the index service does it, beside the full parallel scanner and
// find over the same tree in the same run (warm cache: each runs once before
// it is timed). Also the whole service road (listing probe, scan, live-index
// rebuild and final save) for the same tree.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <mutex>

#include "bench/bench.h"
#include "indexing/Exclusions.h"
#include "indexing/NetworkScan.h"
#include "indexing/Scanner.h"
#include "platform/Defaults.h"
#include "platform/Diary.h"
#include "platform/Paths.h"
#include "platform/Queues.h"
#include "service/IndexController.h"

namespace {

struct NetworkRun {
  double seconds = 0;
  int64_t records = 0;
  double mergeSeconds = 0;  // the data queue's busy time for the merges
  int64_t merges = 0;
};

NetworkRun networkOnce(const Volume& v) {
  platform::SerialQueue data("bench.data", platform::Priority::userInitiated);
  FileIndex index;
  std::vector<Volume> published;
  std::mutex publishMu;
  int k = -1;
  int32_t root = -1;
  data.sync([&] {
    k = *index.beginVolumeScan(v);
    root = index.rootIndices[k];
  });
  NetworkRun run;
  std::atomic<int64_t> mergeNanos{0}, merges{0};
  bench::Stopwatch sw;
  const auto r = Scanner::scanNetworkVolumeIncremental(
      v, root, std::nullopt, 0,
      [&](const SubtreeBuilder& b, int32_t parent) {
        int32_t answer = -1;
        data.sync([&] {
          const auto t0 = std::chrono::steady_clock::now();
          const auto at = static_cast<int32_t>(index.count());
          if (index.merge(b, static_cast<uint8_t>(k), parent)) answer = at;
          // What the service's publish takes on each merge.
          std::lock_guard lk(publishMu);
          published = index.volumes;
          mergeNanos += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
        });
        ++merges;
        return answer;
      },
      {});
  run.seconds = sw.seconds();
  run.records = r.records;
  run.mergeSeconds = static_cast<double>(mergeNanos.load()) / 1e9;
  run.merges = merges.load();
  return run;
}

double fullOnce(const Volume& v, int64_t* entries) {
  FileIndex idx;
  bench::Stopwatch sw;
  Scanner::scanVolumes(idx, {v}, {}, 96, {});
  const double s = sw.seconds();
  *entries = static_cast<int64_t>(idx.count());
  return s;
}

// The service's own road, from scanNetworkVolume until the state is ready.
double serviceOnce(const Volume& v, const std::string& here) {
  platform::MainLoop loop;
  platform::Defaults store(here + "/bench-network-settings.json");
  IndexController::Options o;
  o.discover = [v] { return std::vector<Volume>{v}; };
  o.scan = [](FileIndex&, const std::function<void(int64_t)>&) { return IndexController::ScanResult{}; };
  o.snapshotPath = [here] { return here + "/bench-network.vtr"; };
  o.defaults = &store;
  Scanner::setDefaultsForTesting(&store);
  auto svc = IndexController::make(o);
  bench::Stopwatch sw;
  svc->scanNetworkVolume(v.mount);
  loop.runUntil(
      [&] {
        const auto st = svc->networkState(v.mount);
        return st && st->state != IndexController::VolumeIndexState::scanning;
      },
      3600);
  // The state turns ready on the scan's thread; its final texts follow.
  const double s = sw.seconds();
  loop.runFor(0.2);
  svc.reset();
  loop.runFor(0.2);
  Scanner::setDefaultsForTesting(nullptr);
  unlink((here + "/bench-network.vtr").c_str());
  unlink((here + "/bench-network-settings.json").c_str());
  unlink((here + "/watch.json").c_str());
  return s;
}

int run(const bench::Args& args) {
  const auto rootFound = bench::rootFolder(args, "vantrel-bench network --root DIR [--runs N]");
  if (!rootFound) return 2;
  const std::string root = *rootFound;
  const int runs = static_cast<int>(std::max<int64_t>(1, args.getInt("runs", 3)));
  const std::string here = bench::scratchDir();
  Diary::setPathForTesting(here + "/bench-network.log");

  Volume v;
  v.id = v.mount = root;
  v.name = root.substr(root.find_last_of('/') + 1);
  v.isNetwork = true;
  v.fileSystem = "nfs4";

  int64_t entries = 0;
  fullOnce(v, &entries);  // warms the cache for every reader
  NetworkRun best;
  best.seconds = std::numeric_limits<double>::infinity();
  double fullS = std::numeric_limits<double>::infinity();
  for (int k = 0; k < runs; ++k) {
    const auto n = networkOnce(v);
    if (n.seconds < best.seconds) best = n;
    fullS = std::min(fullS, fullOnce(v, &entries));
  }
  const double findS = bench::timeProcess({"find", root, "-printf", "%s %T@\n"});
  const double serviceS = serviceOnce(v, here);
  std::fprintf(stderr,
               "network: %lld records in %lld merges; data queue busy %.3f s (%.1f us a merge); "
               "service road (probe, scan, live-index rebuild, final save) %.3f s; find %.3f s\n",
               static_cast<long long>(best.records), static_cast<long long>(best.merges), best.mergeSeconds,
               best.merges ? best.mergeSeconds * 1e6 / static_cast<double>(best.merges) : 0.0, serviceS, findS);
  std::printf("entries=%lld network_s=%.3f full_s=%.3f workers=%d find_s=%.3f service_s=%.3f merge_busy_s=%.3f\n",
              static_cast<long long>(best.records + 1), best.seconds, fullS, Scanner::networkWorkerCount(), findS,
              serviceS, best.mergeSeconds);
  return 0;
}

bench::Register reg("network", "--root DIR [--runs N]", run);

}  // namespace
