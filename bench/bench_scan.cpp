// vantrel-bench scan: the real scanner over one folder tree, beside the peers
// over the same tree (warm cache: every tool runs once before it is timed).
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "bench/bench.h"
#include "indexing/Exclusions.h"
#include "indexing/Scanner.h"
#include "platform/Paths.h"
#include "platform/Queues.h"

namespace {

// Best of a few runs; a negative value when the tool is missing or failed.
double bestOf(int runs, const std::function<double()>& once) {
  double best = std::numeric_limits<double>::infinity();
  for (int k = 0; k < runs; ++k) {
    const double s = once();
    if (s < 0) return -1;
    best = std::min(best, s);
  }
  return best;
}

std::string firstExisting(std::initializer_list<const char*> candidates) {
  for (const char* c : candidates)
    if (access(c, X_OK) == 0) return c;
  return {};
}

int run(const bench::Args& args) {
  const auto rootFound = bench::rootFolder(args, "vantrel-bench scan --root DIR [--dump FILE] [--runs N]");
  if (!rootFound) return 2;
  const std::string root = *rootFound;
  const int runs = static_cast<int>(std::max<int64_t>(1, args.getInt("runs", 3)));
  const int cores = platform::activeProcessorCount();

  Volume v;
  v.id = v.mount = root;
  v.name = root;
  std::shared_ptr<FileIndex> index;
  auto scanOnce = [&] {
    auto idx = std::make_shared<FileIndex>();
    bench::Stopwatch sw;
    Scanner::scanVolumes(*idx, {v}, {}, 96, {});
    const double s = sw.seconds();
    index = idx;
    return s;
  };
  scanOnce();  // warms the cache for every tool
  {
    rusage r0{}, r1{};
    getrusage(RUSAGE_SELF, &r0);
    const double wall = scanOnce();
    getrusage(RUSAGE_SELF, &r1);
    auto secs = [](const timeval& a, const timeval& b) {
      return static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_usec - a.tv_usec) / 1e6;
    };
    std::fprintf(stderr, "scan: wall %.3f s, user %.3f s, system %.3f s\n", wall, secs(r0.ru_utime, r1.ru_utime),
                 secs(r0.ru_stime, r1.ru_stime));
  }
  const double scanS = bestOf(runs, scanOnce);

  const std::string fd = firstExisting({"/usr/bin/fdfind", "/usr/bin/fd", "/usr/local/bin/fd"});
  const double fdS = fd.empty() ? -1
                                : bestOf(runs, [&] {
                                    return bench::timeProcess({fd, "-u", "-j" + std::to_string(cores), ".", root});
                                  });
  const double findS = bestOf(runs, [&] { return bench::timeProcess({"find", root, "-printf", "%s %T@\n"}); });

  const std::string updatedb = firstExisting({"/usr/sbin/updatedb.plocate", "/usr/sbin/updatedb", "/usr/bin/updatedb"});
  double updatedbS = -1;
  if (!updatedb.empty()) {
    char dbDir[] = "/tmp/vantrel-bench-db-XXXXXX";
    if (mkdtemp(dbDir)) {
      const std::string db = std::string(dbDir) + "/bench.db";
      updatedbS = bestOf(runs, [&] {
        return bench::timeProcess(
            {updatedb, "--database-root", root, "--output", db, "--prunepaths", "", "--require-visibility", "no"});
      });
      unlink(db.c_str());
      rmdir(dbDir);
    }
  }

  if (auto dump = args.get("dump"); dump && !dump->empty()) {
    if (FILE* f = std::fopen(dump->c_str(), "w")) {
      for (size_t i = 0; i < index->count(); ++i) {
        const std::string p = index->path(static_cast<int32_t>(i));
        std::fwrite(p.data(), 1, p.size(), f);
        std::fputc('\n', f);
      }
      std::fclose(f);
    }
  }
  std::printf("entries=%zu scan_s=%.3f fd_s=%.3f find_s=%.3f updatedb_s=%.3f cores=%d\n", index->count(), scanS, fdS,
              findS, updatedbS, cores);
  return 0;
}

bench::Register reg("scan", "--root DIR [--dump FILE] [--runs N]", run);

}  // namespace
