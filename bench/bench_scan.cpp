// vantrel-bench scan: the real scanner over one folder tree, beside the peers
// over the same tree (warm cache: one untimed scan reads the tree first).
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

// Gives the first candidate this process may execute, or an empty string, which turns that peer
// off.
std::string firstExisting(std::initializer_list<const char*> candidates) {
  for (const char* c : candidates)
    if (access(c, X_OK) == 0) return c;
  return {};
}

int run(const bench::Args& args) {
  const auto rootFound = bench::rootFolder(args, "vantrel-bench scan --root DIR [--dump FILE] [--runs N] [--peers fd,find,updatedb]");
  if (!rootFound) return 2;
  const std::string root = *rootFound;
  const int runs = static_cast<int>(std::max<int64_t>(1, args.getInt("runs", 3)));
  const int cores = platform::activeProcessorCount();

  Volume v;
  v.id = v.mount = root;
  v.name = root;
  std::shared_ptr<FileIndex> index;
  // Each scan builds a fresh index, and the last one is kept for the dump and the entry count.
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
    // RUSAGE_SELF sums every thread of the process, so the CPU time of the scanner's workers
    // counts in user and system.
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
  // The tools take turns, run after run, so that a burst of load on the
  // shared machine hits all of them alike; each keeps its best time.
  const std::string peers = args.get("peers").value_or("fd,find,updatedb");
  // Commas around both the list and the name match whole names only: "fd" matches ",fd,find," but
  // not a name like "fdx".
  auto wanted = [&](const char* peer) { return ("," + peers + ",").find("," + std::string(peer) + ",") != std::string::npos; };
  const std::string fd = wanted("fd") ? firstExisting({"/usr/bin/fdfind", "/usr/bin/fd", "/usr/local/bin/fd"}) : "";
  const std::string updatedb =
      wanted("updatedb") ? firstExisting({"/usr/sbin/updatedb.plocate", "/usr/sbin/updatedb", "/usr/bin/updatedb"}) : "";
  // mkdtemp rewrites the XXXXXX in place, so dbDir then holds the real directory removed
  // afterwards.
  char dbDir[] = "/tmp/vantrel-bench-db-XXXXXX";
  const bool haveDbDir = !updatedb.empty() && mkdtemp(dbDir) != nullptr;
  const std::string db = haveDbDir ? std::string(dbDir) + "/bench.db" : "";
  const double inf = std::numeric_limits<double>::infinity();
  // -1 marks a tool not run and is printed as such; infinity is the starting best, so the first
  // real time replaces it.
  double scanS = inf, fdS = fd.empty() ? -1 : inf, findS = wanted("find") ? inf : -1, updatedbS = haveDbDir ? inf : -1;
  // Once either side is negative the result stays -1: with best 2.1 and s 1.8 it keeps 1.8, but a
  // single negative s marks the tool -1 for good.
  auto keepBest = [](double& best, double s) { best = best < 0 || s < 0 ? -1 : std::min(best, s); };
  for (int k = 0; k < runs; ++k) {
    keepBest(scanS, scanOnce());
    // -u makes fd include hidden and ignored files, and -j gives it one thread per core, so it
    // walks the whole tree as the scanner does.
    if (fdS >= 0) keepBest(fdS, bench::timeProcess({fd, "-u", "-j" + std::to_string(cores), ".", root}));
    if (findS >= 0) keepBest(findS, bench::timeProcess({"find", root, "-printf", "%s %T@\n"}));
    if (updatedbS >= 0)
      keepBest(updatedbS, bench::timeProcess({updatedb, "--database-root", root, "--output", db, "--prunepaths", "",
                                              "--require-visibility", "no"}));
  }
  // Removed only when mkdtemp succeeded, so no path outside the created directory is touched.
  if (haveDbDir) {
    unlink(db.c_str());
    rmdir(dbDir);
  }

  if (auto dump = args.get("dump"); dump && !dump->empty()) {
    if (FILE* f = std::fopen(dump->c_str(), "w")) {
      // Writes one path per line in index order, from the last timed scan.
      for (size_t i = 0; i < index->count(); ++i) {
        const std::string p = index->path(static_cast<int32_t>(i));
        std::fwrite(p.data(), 1, p.size(), f);
        std::fputc('\n', f);
      }
      std::fclose(f);
    }
  }
  // scan_vs_fd is -1 unless fd ran; below 1 the scanner was faster, e.g. 0.8 s against 1.6 s gives
  // 0.50.
  std::printf("entries=%zu scan_s=%.3f fd_s=%.3f find_s=%.3f updatedb_s=%.3f scan_vs_fd=%.2f cores=%d\n",
              index->count(), scanS, fdS, findS, updatedbS, fdS > 0 ? scanS / fdS : -1.0, cores);
  return 0;
}

bench::Register reg("scan", "--root DIR [--dump FILE] [--runs N] [--peers fd,find,updatedb]", run);

}  // namespace
