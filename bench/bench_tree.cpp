// vantrel-bench tree: writes the generated tree to disk, for scan benchmarks.
#include <cstdio>

#include "bench/bench.h"
#include "bench/generator.h"

namespace {

int run(const bench::Args& args) {
  const auto dir = args.get("dir");
  const int64_t n = args.getInt("entries", 100'000);
  if (!dir || dir->empty() || n <= 0) {
    std::fprintf(stderr, "usage: vantrel-bench tree --dir DIR --entries N\n");
    return 2;
  }
  bench::Stopwatch sw;
  const size_t written = gen::writeTree(*dir, static_cast<size_t>(n), static_cast<uint64_t>(args.getInt("seed", 42)));
  std::printf("entries=%zu write_s=%.2f\n", written, sw.seconds());
  return written == static_cast<size_t>(n) ? 0 : 1;
}

bench::Register reg("tree", "--dir DIR --entries N [--seed S]", run);

}  // namespace
