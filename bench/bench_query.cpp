// vantrel-bench query: indexes the relative paths listed in a file (one per
// line, folders ending in "/") under the boot volume and prints the hits of
// each query as score<TAB>start<TAB>path, for checking results by hand.
#include <cstdio>
#include <fstream>
#include <unordered_map>

#include "bench/bench.h"
#include "index/FileIndex.h"
#include "index/QueryFilter.h"

namespace {

// The entry of a folder path, created with its missing ancestors.
int32_t folderEntry(FileIndex& ix, std::unordered_map<std::string, int32_t>& folders, const std::string& path) {
  // An empty path stands for the boot volume's root and ends the recursion.
  if (path.empty()) return ix.rootIndices[0];
  // Each folder path is merged once and remembered, so a later "a/b/c" reuses the entry made for
  // "a/b".
  if (const auto it = folders.find(path); it != folders.end()) return it->second;
  const size_t slash = path.rfind('/');
  // For "a/b" the parent comes from "a", which comes from "" (the root), so missing ancestors are
  // created top-down before the child.
  const int32_t parent = folderEntry(ix, folders, slash == std::string::npos ? "" : path.substr(0, slash));
  SubtreeBuilder b;
  b.add(-1, slash == std::string::npos ? path : path.substr(slash + 1), true, 0, 0);
  // The new entry's number is taken as the count before the merge. If the merge fails, the parent
  // is returned and nothing is remembered, so the next line naming this path tries again.
  const auto idx = static_cast<int32_t>(ix.count());
  if (!ix.merge(b, 0, parent)) return parent;
  folders.emplace(path, idx);
  return idx;
}

int run(const bench::Args& args) {
  const auto file = args.get("names");
  if (!file || args.positional.empty()) {
    std::fprintf(stderr, "usage: vantrel-bench query --names FILE [--limit L] QUERY...\n");
    return 2;
  }
  std::ifstream in(*file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", file->c_str());
    return 2;
  }
  const int limit = static_cast<int>(args.getInt("limit", 50));

  FileIndex ix;
  Volume boot;
  boot.id = "boot";
  boot.mount = "/";
  boot.name = "Компьютер";
  ix.appendVolumeRoots({boot});
  std::unordered_map<std::string, int32_t> folders;
  std::string line;
  size_t lines = 0;
  while (std::getline(in, line)) {
    // Trailing carriage returns and leading slashes are dropped, so "/a/b" and "a/b" name the same
    // entry.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    while (!line.empty() && line.front() == '/') line.erase(0, 1);
    if (line.empty()) continue;
    ++lines;
    // A trailing slash marks a folder: "a/b//" becomes folder "a/b", and its ancestors are created
    // too.
    if (line.back() == '/') {
      while (!line.empty() && line.back() == '/') line.pop_back();
      if (!line.empty()) folderEntry(ix, folders, line);
      continue;
    }
    const size_t slash = line.rfind('/');
    const int32_t parent = folderEntry(ix, folders, slash == std::string::npos ? "" : line.substr(0, slash));
    SubtreeBuilder b;
    b.add(-1, slash == std::string::npos ? line : line.substr(slash + 1), false, 0, 0);
    ix.merge(b, 0, parent);
  }

  for (const auto& q : args.positional) {
    const QueryFilter f = QueryFilter::parse(q);
    for (const auto& issue : f.issues) std::fprintf(stderr, "%s: %s\n", q.c_str(), issue.c_str());
    bench::Stopwatch sw;
    // Only the search is timed; parsing and printing stay outside the clock.
    const auto hits = ix.search(f, limit);
    const double ms = sw.ms();
    for (const auto& h : hits) std::printf("%d\t%d\t%s\n", h.score, h.start, ix.path(h.idx).c_str());
    std::fprintf(stderr, "%s: %zu hits in %.2f ms\n", q.c_str(), hits.size(), ms);
  }
  // entries also counts the root and every folder made implicitly, so it can exceed names.
  std::printf("names=%zu entries=%zu queries=%zu\n", lines, ix.count(), args.positional.size());
  return 0;
}

bench::Register reg("query", "--names FILE [--limit L] QUERY...", run);

}  // namespace
