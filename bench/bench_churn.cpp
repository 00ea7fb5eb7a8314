// vantrel-bench churn --root DIR: what short-lived files leave behind in a
// service that runs for days. A generated tree under DIR is indexed and
// watched through the real event stream; each round makes N files in one
// folder of it, waits until the index holds them, removes them and waits
// until the index has let them go. Memory (resident set) and the time of a
// pattern search that reads every name are taken before the first round and
// once the service has settled after the last. Everything made is removed.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "bench/ServiceWait.h"
#include "bench/bench.h"
#include "bench/generator.h"
#include "platform/Diary.h"
#include "platform/Defaults.h"
#include "platform/EventStream.h"
#include "platform/Paths.h"
#include "platform/Queues.h"
#include "service/IndexController.h"

namespace {

constexpr const char* kUsage = "--root DIR [--rounds N] [--files N] [--entries N]";

double residentMb() { return static_cast<double>(Memory::residentBytes()) / (1024.0 * 1024.0); }

int run(const bench::Args& args) {
  const auto rootArg = bench::rootFolder(args, kUsage);
  if (!rootArg) return 2;
  const int64_t rounds = std::max<int64_t>(args.getInt("rounds", 10), 1);
  const int64_t files = std::max<int64_t>(args.getInt("files", 100'000), 1);
  const int64_t entries = std::max<int64_t>(args.getInt("entries", 200'000), 1);
  const std::string tree = *rootArg + "/vantrel-churn-" + std::to_string(getpid());
  const std::string work = tree + "/build";
  // The service's own files stay out of the churned tree and the root.
  const std::string state = bench::scratchDir() + "/churn";
  gen::writeTree(tree, static_cast<size_t>(entries), 5);
  platform::makeDirs(work, 0755);
  platform::makeDirs(state, 0700);
  Diary::setPathForTesting(state + "/bench.log");
  platform::Defaults store(state + "/settings.json");

  platform::MainLoop loop;
  auto svc = IndexController::make(gen::scannedTreeOptions(tree, "churn", state + "/index.vtr", store));
  svc->rescan("Первичная индексация", false);
  loop.runUntil([&] { return !svc->isScanning(); }, 600);
  svc->startWatcher(platform::EventStream::sinceNow, {tree});
  const std::string backend = svc->streamBackend();

  int markers = 0;
  auto sync = [&] {
    const std::string token = "churnmark" + std::to_string(getpid()) + "x" + std::to_string(++markers);
    bench::syncThroughMarker(*svc, loop, work, token, 120);
  };
  auto regexMs = [&] {
    std::vector<double> ms;
    for (int k = 0; k < 15; ++k) {
      bool answered = false;
      bench::Stopwatch sw;
      svc->search("/^zq\\d+[a-z]x$/", {}, SortMode::relevance, 200, [&](SearchResponse) { answered = true; });
      loop.runUntil([&] { return answered; }, 60);
      ms.push_back(sw.ms());
    }
    return bench::percentile(ms, 50);
  };
  // Entries in the index, dead ones included.
  auto entriesNow = [&] { return static_cast<int64_t>(svc->currentIndexForTesting()->count()); };
  // Settled: the entry count has not moved for 3 s.
  auto settle = [&] {
    int64_t last = -1;
    int still = 0;
    const double until = bench::nowSeconds() + 300;
    while (still < 6 && bench::nowSeconds() < until) {
      loop.runFor(0.5);
      const int64_t now = entriesNow();
      still = now == last ? still + 1 : 0;
      last = now;
    }
  };

  sync();
  settle();
  const int64_t entriesStart = entriesNow();
  const double rssStart = residentMb();
  const double regexStart = regexMs();
  std::vector<std::string> names;
  for (int64_t r = 0; r < rounds; ++r) {
    names.clear();
    for (int64_t k = 0; k < files; ++k) {
      names.push_back(work + "/obj-" + std::to_string(r) + "-" + std::to_string(k) + ".o");
      close(open(names.back().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    }
    sync();
    for (const auto& n : names) unlink(n.c_str());
    sync();
    std::fprintf(stderr, "round %lld: entries %lld, rss %.0f MB\n", static_cast<long long>(r + 1),
                 static_cast<long long>(entriesNow()), residentMb());
  }
  settle();
  const int64_t entriesEnd = entriesNow();
  const double rssEnd = residentMb();
  const double regexEnd = regexMs();
  std::printf("rounds=%lld files=%lld entries_start=%lld entries_end=%lld rss_start_mb=%.0f rss_end_mb=%.0f "
              "regex_start_ms=%.1f regex_end_ms=%.1f backend=%s\n",
              static_cast<long long>(rounds), static_cast<long long>(files), static_cast<long long>(entriesStart),
              static_cast<long long>(entriesEnd), rssStart, rssEnd, regexStart, regexEnd,
              backend.empty() ? "none" : backend.c_str());
  svc->shutdown();
  svc.reset();
  std::vector<std::string> rm = {"rm", "-rf", tree};
  bench::timeProcess(rm);
  return 0;
}

bench::Register reg("churn", kUsage, run);

}  // namespace
