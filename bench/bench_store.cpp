// vantrel-bench store: what changing settings costs the calling thread, and
// how many file writes a burst of changes makes, beside writing the same
// document straight to disk once per change.
#include <unistd.h>

#include <cstdio>

#include <nlohmann/json.hpp>

#include "bench/bench.h"
#include "platform/Defaults.h"
#include "service/Frecency.h"

namespace {

// The recent list the search window keeps: 40 paths.
nlohmann::json recentList(int round) {
  nlohmann::json list = nlohmann::json::array();
  for (int k = 0; k < 40; ++k)
    list.push_back("/home/user/Документы/проект " + std::to_string((round + k) % 97) + "/report-" +
                   std::to_string(k) + ".pdf");
  return list;
}

int run(const bench::Args& args) {
  const int64_t sets = args.getInt("sets", 1000);
  if (sets <= 0) {
    std::fprintf(stderr, "usage: vantrel-bench store --sets N [--file PATH]\n");
    return 2;
  }
  const std::string file = args.get("file").value_or(bench::scratchDir() + "/settings.json");
  unlink(file.c_str());

  // The settings store: N changes of the recent list, timed on this thread.
  double callingMs = 0;
  uint64_t writes = 0;
  double flushMs = 0;
  {
    platform::Defaults store(file);
    std::vector<nlohmann::json> values;
    values.reserve(static_cast<size_t>(sets));
    for (int64_t k = 0; k < sets; ++k) values.push_back(recentList(static_cast<int>(k)));
    bench::Stopwatch sw;
    for (auto& v : values) store.set("recentOpened", std::move(v));
    callingMs = sw.ms();
    bench::Stopwatch fs;
    if (!store.flush()) std::fprintf(stderr, "flush failed: %s\n", store.writeError().value_or("").c_str());
    flushMs = fs.ms();
    writes = store.writeCount();
  }

  // Opening files as the search window records them (recent list and counts).
  unlink(file.c_str());
  double frecencyMs = 0;
  {
    platform::Defaults store(file);
    Frecency::setStoreForTesting(&store);
    bench::Stopwatch sw;
    for (int64_t k = 0; k < sets; ++k) Frecency::registerOpen("/home/user/file-" + std::to_string(k % 300) + ".txt");
    frecencyMs = sw.ms();
    store.flush();
    Frecency::setStoreForTesting(nullptr);
  }

  // The floor it replaces: one atomic, flushed write of the whole document
  // per change (sampled, then scaled to N).
  const int64_t samples = std::min<int64_t>(sets, 50);
  const std::string doc = nlohmann::json{{"recentOpened", recentList(0)}}.dump(2) + "\n";
  bench::Stopwatch ds;
  for (int64_t k = 0; k < samples; ++k) platform::writeFileAtomically(file, doc, 0600);
  const double directMs = ds.ms() / static_cast<double>(samples) * static_cast<double>(sets);
  unlink(file.c_str());

  std::fprintf(stderr, "flush %.2f ms; %lld opens recorded in %.1f ms; direct writes would take %.0f ms\n", flushMs,
               static_cast<long long>(sets), frecencyMs, directMs);
  std::printf("sets=%lld calling_thread_ms=%.2f writes=%llu frecency_opens_ms=%.1f direct_write_ms=%.0f\n",
              static_cast<long long>(sets), callingMs, static_cast<unsigned long long>(writes), frecencyMs, directMs);
  return 0;
}

bench::Register reg("store", "--sets N [--file PATH]", run);

}  // namespace
