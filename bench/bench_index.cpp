// vantrel-bench index: the memory and time an index costs per entry.
#include <malloc.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/bench.h"
#include "bench/generator.h"

namespace {

// The memory the process holds: its anonymous memory and the pages of the
// memory files that large columns live in. Those pages count whether or not
// they are mapped in this process at the moment (a column moved to a new
// mapping holds them all the same), and room a column has reserved but not
// yet written counts nothing, so the files' own allocation is what is read.
int64_t heldBytes() {
  int64_t anonKb = 0;
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("RssAnon:", 0) == 0) anonKb = std::stoll(line.substr(8));
  int64_t fileBytes = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(fd.path(), ec).string();
    struct stat st{};
    if (!ec && target.rfind("/memfd:vantrel-column", 0) == 0 && stat(fd.path().c_str(), &st) == 0)
      fileBytes += static_cast<int64_t>(st.st_blocks) * 512;
  }
  return anonKb * 1024 + fileBytes;
}

int run(const bench::Args& args) {
  const int64_t n = args.getInt("entries", 1'000'000);
  if (n <= 0) {
    std::fprintf(stderr, "--entries must be positive\n");
    return 2;
  }
  malloc_trim(0);
  const int64_t rss0 = heldBytes();

  auto index = std::make_shared<FileIndex>();
  index->appendVolumeRoots({gen::bootVolume()});
  gen::TreeGenerator g(42);
  gen::IndexFiller filler(*index, 0, index->rootIndices[0]);

  // Generate in chunks outside the clock, then time only add and merge.
  constexpr size_t kChunk = 65536;
  std::vector<gen::Entry> chunk;
  chunk.reserve(kChunk);
  double appendSeconds = 0;
  uint64_t nameBytes = 0;
  for (int64_t done = 0; done < n;) {
    chunk.clear();
    const int64_t take = std::min<int64_t>(kChunk, n - done);
    for (int64_t k = 0; k < take; ++k) chunk.push_back(g.next());
    bench::Stopwatch sw;
    for (const auto& e : chunk) {
      filler.add(e);
      nameBytes += e.name.size();
    }
    if (done + take == n) filler.flush();
    appendSeconds += sw.seconds();
    done += take;
  }
  chunk = {};
  chunk.shrink_to_fit();
  malloc_trim(0);
  const int64_t rss1 = heldBytes();

  // Mean path time over random entries.
  std::mt19937_64 rng(7);
  const size_t samples = static_cast<size_t>(std::min<int64_t>(n, 1'000'000));
  std::vector<int32_t> picks(samples);
  for (auto& p : picks) p = static_cast<int32_t>(1 + rng() % static_cast<uint64_t>(n));
  size_t sink = 0;
  bench::Stopwatch ps;
  for (int32_t p : picks) sink += index->path(p).size();
  const double pathNs = ps.seconds() * 1e9 / static_cast<double>(samples);

  const double meanName = static_cast<double>(nameBytes) / static_cast<double>(n);
  std::printf("entries=%lld bytes_per_entry=%.1f append_ns_per_entry=%.1f path_ns=%.0f mean_name_bytes=%.1f "
              "budget_bytes=%.1f path_chars=%zu\n",
              static_cast<long long>(n), static_cast<double>(rss1 - rss0) / static_cast<double>(n),
              appendSeconds * 1e9 / static_cast<double>(n), pathNs, meanName, (25 + 2 * meanName) * 1.1,
              sink / samples);
  return 0;
}

bench::Register reg("index", "--entries N", run);

}  // namespace
