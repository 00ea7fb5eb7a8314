// vantrel-bench tree: writes a generated tree to disk, for scan benchmarks.
// Shapes: "mixed" (the generator's desktop-like tree), "wide" (one level of
// folders of a thousand files each), "deep" (chains of folders down to depth
// 120) and "random" (a random recursive tree: each new entry hangs under a
// uniformly chosen existing folder, so a few early folders end up holding
// most of the tree).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <unordered_set>

#include "bench/bench.h"
#include "bench/generator.h"
#include "platform/Paths.h"

namespace {

struct Node {
  int32_t parent;  // node index of the folder; -1: the tree's top folder
  bool isDir;
  std::string name;
};

class ShapeBuilder {
 public:
  explicit ShapeBuilder(uint64_t seed) : rng_(seed) {}

  // Adds a uniquely named entry under the folder; returns its node index.
  int32_t add(int32_t parent, bool isDir) {
    std::string name;
    for (int tries = 0;; ++tries) {
      name = gen::randomName(rng_, isDir);
      if (tries > 4) name += std::to_string(nodes.size());
      if (taken_.insert(std::hash<std::string>()(name) * 31 + static_cast<uint64_t>(parent + 1)).second) break;
    }
    nodes.push_back({parent, isDir, std::move(name)});
    return static_cast<int32_t>(nodes.size() - 1);
  }
  uint64_t roll() { return rng_(); }

  std::vector<Node> nodes;

 private:
  std::mt19937_64 rng_;
  std::unordered_set<uint64_t> taken_;
};

// Each entry under a uniformly chosen folder (the top one included): about
// 8 % folders, entries at most 11 levels deep.
void randomShape(ShapeBuilder& b, size_t n) {
  constexpr int maxDepth = 11;
  std::vector<std::pair<int32_t, int>> dirs{{-1, 0}};  // folder, its depth
  while (b.nodes.size() < n) {
    const auto [parent, depth] = dirs[b.roll() % dirs.size()];
    const bool isDir = depth + 1 < maxDepth && b.roll() % 100 < 8;
    const int32_t k = b.add(parent, isDir);
    if (isDir) dirs.push_back({k, depth + 1});
  }
}

// One level of folders, a thousand files in each.
void wideShape(ShapeBuilder& b, size_t n) {
  while (b.nodes.size() < n) {
    const int32_t dir = b.add(-1, true);
    for (int k = 0; k < 999 && b.nodes.size() < n; ++k) b.add(dir, false);
  }
}

// Chains of 60 folders with about eight files each, down to depth 120; each
// chain starts at a uniformly chosen folder of the upper half.
void deepShape(ShapeBuilder& b, size_t n) {
  std::vector<std::pair<int32_t, int>> upper{{-1, 0}};
  auto [tip, depth] = upper[0];
  int chain = 0;
  while (b.nodes.size() < n) {
    for (uint64_t f = 4 + b.roll() % 9; f > 0 && b.nodes.size() < n; --f) b.add(tip, false);
    if (b.nodes.size() >= n) break;
    tip = b.add(tip, true);
    ++depth;
    if (depth < 60) upper.push_back({tip, depth});
    if (++chain == 60 || depth >= 120) {
      std::tie(tip, depth) = upper[b.roll() % upper.size()];
      chain = 0;
    }
  }
}

// Creates the nodes under dir, depth first, with one open descriptor per
// level of the current branch.
size_t writeNodes(const std::string& dir, const std::vector<Node>& nodes, uint64_t seed) {
  platform::makeDirs(dir, 0755);
  // Children by folder slot (0: the top folder, k + 1: node k), in node
  // order: kids[start[s] .. start[s + 1]).
  std::vector<int32_t> start(nodes.size() + 2, 0);
  for (const auto& nd : nodes) ++start[static_cast<size_t>(nd.parent) + 2];
  for (size_t s = 1; s < start.size(); ++s) start[s] += start[s - 1];
  std::vector<int32_t> kids(nodes.size());
  std::vector<int32_t> fill(start.begin(), start.end() - 1);
  for (size_t k = 0; k < nodes.size(); ++k)
    kids[static_cast<size_t>(fill[static_cast<size_t>(nodes[k].parent + 1)]++)] = static_cast<int32_t>(k);

  std::mt19937_64 rng(seed ^ 0x5eedULL);
  size_t written = 0;
  struct Open {
    int fd;
    int32_t slot;  // the folder's children slot
    int32_t next;  // position in kids of the next child to write
  };
  const int rootFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) return 0;
  std::vector<Open> stack{{rootFd, 0, start[0]}};
  while (!stack.empty()) {
    Open& top = stack.back();
    if (top.next >= start[static_cast<size_t>(top.slot) + 1]) {
      ::close(top.fd);
      stack.pop_back();
      continue;
    }
    const int32_t k = kids[static_cast<size_t>(top.next++)];
    const Node& nd = nodes[static_cast<size_t>(k)];
    const int at = top.fd;
    const int32_t mtime = static_cast<int32_t>(1'400'000'000 + rng() % 390'000'000);
    if (nd.isDir) {
      if (mkdirat(at, nd.name.c_str(), 0755) != 0) continue;
      ++written;
      const int fd = openat(at, nd.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd >= 0) stack.push_back({fd, k + 1, start[static_cast<size_t>(k) + 1]});
    } else {
      const int fd = openat(at, nd.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) continue;
      const auto size = static_cast<off_t>(rng() % (rng() % 8 == 0 ? 2'000'000'000ull : 400'000ull));
      if (size > 0 && ftruncate(fd, size) != 0) {
      }
      timespec ts[2] = {{mtime, 0}, {mtime, 0}};
      futimens(fd, ts);
      ::close(fd);
      ++written;
    }
  }
  return written;
}

int run(const bench::Args& args) {
  const auto dir = args.get("dir");
  const int64_t n = args.getInt("entries", 100'000);
  const std::string shape = args.get("shape").value_or("mixed");
  const auto seed = static_cast<uint64_t>(args.getInt("seed", 42));
  const bool known = shape == "mixed" || shape == "wide" || shape == "deep" || shape == "random";
  if (!dir || dir->empty() || n <= 0 || !known) {
    std::fprintf(stderr, "usage: vantrel-bench tree --dir DIR --entries N [--shape mixed|wide|deep|random] [--seed S]\n");
    return 2;
  }
  bench::Stopwatch sw;
  size_t written = 0;
  if (shape == "mixed") {
    written = gen::writeTree(*dir, static_cast<size_t>(n), seed);
  } else {
    ShapeBuilder b(seed);
    b.nodes.reserve(static_cast<size_t>(n));
    if (shape == "wide") wideShape(b, static_cast<size_t>(n));
    if (shape == "deep") deepShape(b, static_cast<size_t>(n));
    if (shape == "random") randomShape(b, static_cast<size_t>(n));
    written = writeNodes(*dir, b.nodes, seed);
  }
  std::printf("entries=%zu write_s=%.2f shape=%s\n", written, sw.seconds(), shape.c_str());
  return written == static_cast<size_t>(n) ? 0 : 1;
}

bench::Register reg("tree", "--dir DIR --entries N [--shape mixed|wide|deep|random] [--seed S]", run);

}  // namespace
