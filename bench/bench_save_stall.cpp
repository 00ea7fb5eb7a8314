// vantrel-bench save-stall: how long the data queue is held, and how much
// memory is added, while a snapshot of a large index is written and change
// batches keep arriving.
//
// The service holds a generated index; a snapshot copy is taken on the data
// queue and written on the snapshot queue, as every save does. Meanwhile a
// batch of changes lands on the data queue every 20 ms (10 new files, 8
// updated and 2 deleted entries among the neighbours of one random folder),
// and a probe is queued every 2 ms; worst_data_queue_ms is the longest any
// probe waited. extra_mb is the memory the save added at its peak beyond what
// the index itself uses.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <thread>

#include "bench/bench.h"
#include "bench/generator.h"
#include "index/Column.h"
#include "platform/Defaults.h"
#include "platform/Diary.h"
#include "platform/Queues.h"
#include "service/IndexController.h"

namespace {

int64_t indexBytes(const FileIndex& ix) {
  const int64_t n = static_cast<int64_t>(ix.count());
  return n * static_cast<int64_t>(sizeof(int32_t) + sizeof(uint32_t) + sizeof(uint16_t) + 1 + 1 + sizeof(int64_t) +
                                  sizeof(int32_t) + 1 + sizeof(uint32_t)) +
         static_cast<int64_t>(ix.lowers.size() + ix.casedNames.size() + ix.casedBits.size() * sizeof(uint64_t) +
                             ix.casedWordOff.size() * sizeof(uint32_t));
}

int run(const bench::Args& args) {
  const int64_t n = args.getInt("entries", 10'000'000);
  if (n < 1000) {
    std::fprintf(stderr, "--entries must be at least 1000\n");
    return 2;
  }
  const std::string here = bench::scratchDir();
  Diary::setPathForTesting(here + "/bench-save-stall.log");
  platform::Defaults store(here + "/bench-save-stall-settings.json");
  const std::string snapshot = here + "/index.vtr";

  platform::MainLoop loop;
  auto svc = IndexController::make(gen::serviceOptions(here, store));
  bench::Stopwatch build;
  auto ix = gen::buildIndex(static_cast<size_t>(n), 42);
  svc->install(ix);
  const int64_t bytes = indexBytes(*ix);
  std::fprintf(stderr, "index of %lld entries (%.0f MB) ready in %.1f s\n", static_cast<long long>(n),
               static_cast<double>(bytes) / 1e6, build.seconds());

  std::atomic<bool> saving{true};
  std::atomic<double> worstProbe{0};
  std::atomic<int64_t> peakBlocks{column::blockBytesInUse()};
  auto notePeak = [&] {
    const int64_t now = column::blockBytesInUse();
    int64_t seen = peakBlocks.load();
    while (now > seen && !peakBlocks.compare_exchange_weak(seen, now)) {
    }
  };
  // Probes: how long a search would wait for the data queue.
  std::thread prober([&] {
    while (saving) {
      const double sent = bench::nowSeconds();
      svc->syncOnData([&] {
        const double waited = (bench::nowSeconds() - sent) * 1000.0;
        double w = worstProbe.load();
        while (waited > w && !worstProbe.compare_exchange_weak(w, waited)) {
        }
      });
      notePeak();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });

  const int64_t before = column::blockBytesInUse();
  bench::Stopwatch saveTime;
  std::atomic<bool> written{false};
  std::shared_ptr<FileIndex> copy;
  double copyMs = 0;
  svc->syncOnData([&] {
    bench::Stopwatch sw;
    copy = ix->snapshotCopy();
    copyMs = sw.ms();
  });
  svc->writeSnapshot(copy, [&](bool) { written = true; });
  copy.reset();

  std::mt19937_64 rng(5);
  int64_t batches = 0;
  while (!written) {
    svc->syncOnData([&] {
      const size_t count = ix->count();
      const size_t folder = rng() % (count - 300);
      for (int k = 0; k < 8; ++k) {
        const size_t i = folder + rng() % 200;
        ix->sizes.set(i, ix->sizes[i] + 1);
        ix->mtimes.set(i, ix->mtimes[i] + 1);
      }
      for (int k = 0; k < 2; ++k) {
        const size_t i = folder + rng() % 200;
        if (!(ix->flags[i] & FileIndex::flagRoot)) ix->flags.set(i, ix->flags[i] | FileIndex::flagDead);
      }
      SubtreeBuilder b;
      for (int k = 0; k < 10; ++k)
        b.add(-1, "новый-файл-" + std::to_string(batches) + "-" + std::to_string(k) + ".txt", false, 100, 1'700'000'000);
      ix->merge(b, 0, 0);
    });
    ++batches;
    notePeak();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const double seconds = saveTime.seconds();
  saving = false;
  prober.join();
  svc->drainForTesting();
  notePeak();
  // What the live index alone holds now (the copy is gone): the peak beyond
  // that is what the save cost.
  const int64_t after = column::blockBytesInUse();
  const double extraMb = static_cast<double>(std::max<int64_t>(0, peakBlocks.load() - after)) / 1e6;
  std::fprintf(stderr, "save %.1f s, %lld batches, copy %.2f ms, blocks before %.0f MB after %.0f MB peak %.0f MB\n",
               seconds, static_cast<long long>(batches), copyMs, static_cast<double>(before) / 1e6,
               static_cast<double>(after) / 1e6, static_cast<double>(peakBlocks.load()) / 1e6);
  std::printf("entries=%lld worst_data_queue_ms=%.1f extra_mb=%.1f index_mb=%.0f extra_share=%.3f batches=%lld\n",
              static_cast<long long>(n), worstProbe.load(), extraMb, static_cast<double>(bytes) / 1e6,
              extraMb * 1e6 / static_cast<double>(bytes), static_cast<long long>(batches));
  svc.reset();
  unlink(snapshot.c_str());
  unlink((here + "/watch.json").c_str());
  unlink((here + "/bench-save-stall-settings.json").c_str());
  return 0;
}

bench::Register reg("save-stall", "[--entries N]", run);

}  // namespace
