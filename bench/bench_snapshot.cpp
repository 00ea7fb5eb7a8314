// vantrel-bench snapshot: writing and reading the snapshot file of a
// generated index, beside cat of the same file (the read floor).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "bench/bench.h"
#include "bench/generator.h"
#include "indexing/Snapshot.h"

namespace {

int run(const bench::Args& args) {
  const int64_t n = args.getInt("entries", 1'000'000);
  if (n <= 0) {
    std::fprintf(stderr, "usage: vantrel-bench snapshot --entries N [--file PATH]\n");
    return 2;
  }
  const std::string file = args.get("file").value_or(bench::scratchDir() + "/snapshot.vtr");
  auto index = gen::buildIndex(static_cast<size_t>(n));

  bench::Stopwatch ws;
  try {
    Snapshot::save(*index, file);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "save failed: %s\n", e.what());
    return 1;
  }
  const double saveS = ws.seconds();

  // Warm cache for both readers: cat once, then time each.
  bench::timeProcess({"cat", file});
  const double catS = bench::timeProcess({"cat", file});
  bench::Stopwatch rs;
  auto loaded = Snapshot::load(file);
  const double loadS = rs.seconds();
  if (!loaded || loaded->count() != index->count()) {
    std::fprintf(stderr, "load failed\n");
    unlink(file.c_str());
    return 1;
  }
  struct stat st{};
  stat(file.c_str(), &st);
  unlink(file.c_str());
  std::printf("save_s=%.3f load_s=%.3f cat_s=%.3f bytes_per_entry_file=%.1f\n", saveS, loadS, catS,
              static_cast<double>(st.st_size) / static_cast<double>(index->count()));
  return 0;
}

bench::Register reg("snapshot", "--entries N [--file PATH]", run);

}  // namespace
