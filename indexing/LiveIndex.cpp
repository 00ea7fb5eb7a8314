#include "indexing/LiveIndex.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "indexing/Exclusions.h"
#include "indexing/Scanner.h"
#include "indexing/VolumeScanner.h"
#include "platform/Defaults.h"
#include "platform/Mounts.h"
#include "platform/Paths.h"

uint64_t pathHash(std::string_view p) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (char c : p) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001B3ull;
  }
  return h;
}

void DirMap::build(const std::shared_ptr<FileIndex>& index) {
  index_ = index;
  std::vector<std::pair<uint64_t, int32_t>> pairs;
  pairs.reserve(700'000);
  const FileIndex& idx = *index;
  const uint8_t* fl = idx.flags.data();
  for (size_t i = 0; i < idx.count(); ++i)
    if (fl[i] & FileIndex::flagDir) pairs.push_back({pathHash(idx.path(static_cast<int32_t>(i))), static_cast<int32_t>(i)});
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  hashes.resize(pairs.size());
  values.resize(pairs.size());
  for (size_t k = 0; k < pairs.size(); ++k) {
    hashes[k] = pairs[k].first;
    values[k] = pairs[k].second;
  }
  overlay.clear();
  removed.clear();
}

std::optional<int32_t> DirMap::lookup(const std::string& path) const {
  if (auto it = overlay.find(path); it != overlay.end()) return it->second;
  if (removed.count(path) || hashes.empty()) return std::nullopt;
  const uint64_t h = pathHash(path);
  const auto lo = std::lower_bound(hashes.begin(), hashes.end(), h);
  if (lo == hashes.end() || *lo != h) return std::nullopt;
  const auto idx = index_.lock();
  if (!idx) return std::nullopt;
  for (auto it = lo; it != hashes.end() && *it == h; ++it) {
    const int32_t e = values[static_cast<size_t>(it - hashes.begin())];
    if (e >= 0 && static_cast<size_t>(e) < idx->count() && idx->path(e) == path) return e;
  }
  return std::nullopt;
}

void DirMap::insert(const std::string& path, int32_t entry) {
  removed.erase(path);
  overlay[path] = entry;
}

void DirMap::remove(const std::string& path) {
  overlay.erase(path);
  removed.insert(path);
}

namespace {

std::string parentOf(const std::string& p) {
  const size_t slash = p.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return p.substr(0, slash);
}

std::string_view lastComponent(std::string_view p) {
  const size_t slash = p.find_last_of('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// An absolute path in the one spelling the index uses: "/" or "/" followed by
// names, none empty, "." or "..". Other spellings of an existing item
// ("/a/", "/a//b", "/a/./b", "/a/../b") would otherwise come in as new
// entries named "", "." or "..", with a second walk of a whole folder.
bool isPlainAbsolute(std::string_view p) {
  if (p.empty() || p[0] != '/') return false;
  if (p.size() == 1) return true;
  size_t from = 1;
  for (;;) {
    const size_t slash = p.find('/', from);
    const std::string_view c = p.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from);
    if (c.empty() || c == "." || c == "..") return false;
    if (slash == std::string_view::npos) return true;
    from = slash + 1;
  }
}

// The (parent entry, name) key of an entry.
std::string childKey(int32_t parent, std::string_view name) {
  std::string k(sizeof parent, '\0');
  std::memcpy(k.data(), &parent, sizeof parent);
  k.append(name);
  return k;
}

}  // namespace

// What one batch learns once and reuses: the existing children of the
// folders its paths live in, and the mount points a folder walk must not
// enter.
struct LiveIndex::Batch {
  std::string home;
  std::shared_ptr<const Scanner::ExclusionRules> rules;
  std::unordered_map<std::string, int32_t> children;
  std::optional<std::vector<std::string>> foreign;
  const std::vector<std::string>& foreignMounts() {
    if (!foreign) {
      const auto table = platform::Mounts::read();
      foreign = VolumeScanner::foreignMounts(table, VolumeScanner::discover(table, ""));
    }
    return *foreign;
  }
};

LiveIndex::LiveIndex(std::shared_ptr<FileIndex> index) : index_(std::move(index)) {}

void LiveIndex::buildDirMap() { dirMap.build(index_); }

bool LiveIndex::isDead(int32_t i) const {
  if (i < 0 || static_cast<size_t>(i) >= index_->count()) return false;
  if (index_->flags[static_cast<size_t>(i)] & FileIndex::flagDead) return true;
  if (dead.empty()) return false;
  // Below a vanished folder everything is gone too.
  std::string p = index_->path(i);
  for (;;) {
    if (dead.count(p)) return true;
    const size_t slash = p.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return false;
    p.resize(slash);
  }
}

void LiveIndex::killSubtree(int32_t folder) {
  FileIndex& idx = *index_;
  const size_t n = idx.count();
  std::vector<bool> inside(n - static_cast<size_t>(folder), false);
  inside[0] = true;
  const int32_t* pp = idx.parents.data();
  auto& fl = idx.flags.mut();
  fl[static_cast<size_t>(folder)] |= FileIndex::flagDead;
  for (size_t i = static_cast<size_t>(folder) + 1; i < n; ++i) {
    const int32_t p = pp[i];
    if (p >= folder && inside[static_cast<size_t>(p - folder)]) {
      inside[i - static_cast<size_t>(folder)] = true;
      fl[i] |= FileIndex::flagDead;
    }
  }
}

void LiveIndex::revive(const std::string& path) {
  // A path that exists has folders that exist. A folder that vanished and
  // is back holds new contents: its old entries are retired for good, since
  // its path alone no longer marks them.
  std::string p = path;
  for (;;) {
    dead.erase(p);
    if (auto it = deadFolders.find(p); it != deadFolders.end()) {
      killSubtree(it->second);
      deadFolders.erase(it);
    }
    const size_t slash = p.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return;
    p.resize(slash);
  }
}

int32_t LiveIndex::appendEntry(const std::string& path, int32_t parent, bool isDir) {
  Batch b;
  b.home = platform::homeDir();
  b.rules = Scanner::ExclusionRules::current(b.home);
  return appendInBatch(path, parent, isDir, b);
}

int32_t LiveIndex::appendInBatch(const std::string& path, int32_t parent, bool isDir, Batch& batch) {
  FileIndex& idx = *index_;
  const std::string_view name = lastComponent(path);
  struct stat st{};
  const bool ok = lstat(path.c_str(), &st) == 0;
  SubtreeBuilder b;
  b.add(-1, name, isDir, ok && !isDir ? st.st_size : 0, ok ? clampMTime(st.st_mtim.tv_sec) : 0);
  if (isDir) {
    // The mount point of another file system (another volume, a pseudo or
    // network one) is no folder of this volume, as in a scan: neither it nor
    // anything below it is appended here.
    const auto& foreign = batch.foreignMounts();
    if (std::find(foreign.begin(), foreign.end(), path) != foreign.end()) return -1;
    // A folder that appears (created, or moved or renamed into place) brings
    // its contents along, as the scanner would read them.
    if (!batch.rules->excludedName(name) && !batch.rules->excludedPath(path))
      Scanner::scanDir(path, 0, {}, batch.home, b, 0, nullptr, nullptr, foreign);
  }
  const auto base = static_cast<int32_t>(idx.count());
  if (!idx.merge(b, idx.vol[static_cast<size_t>(parent)], parent)) return -1;
  // Register what arrived: folders in the map, everything as a child of its
  // folder for later paths of this batch.
  std::vector<std::string> dirPaths(b.count());
  for (size_t j = 0; j < b.count(); ++j) {
    const int32_t lp = b.parents[j];
    const std::string_view nm(b.names.data() + b.nameOff[j], b.nameLen[j]);
    const int32_t globalParent = j == 0 ? parent : base + lp;
    batch.children[childKey(globalParent, nm)] = base + static_cast<int32_t>(j);
    if (!(b.flags[j] & FileIndex::flagDir)) continue;
    if (j == 0) {
      dirPaths[0] = path;
    } else {
      dirPaths[j] = dirPaths[static_cast<size_t>(lp)];
      dirPaths[j].push_back('/');
      dirPaths[j].append(nm);
    }
    dirMap.insert(dirPaths[j], base + static_cast<int32_t>(j));
  }
  return base;
}

std::optional<int32_t> LiveIndex::parentFor(const std::string& parentPath, Batch& batch) {
  if (auto p = dirMap.lookup(parentPath)) return p;
  struct stat st{};
  if (lstat(parentPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  // Appending the highest missing folder brings everything below it; repeat
  // while a folder on the way is still missing (one the walk skipped).
  for (int guard = 0; guard < 4096; ++guard) {
    std::string k = parentPath;
    std::vector<std::string> missing;
    while (k != "/") {
      if (dirMap.lookup(k)) break;
      missing.push_back(k);
      const std::string l = parentOf(k);
      if (l == k) break;
      k = l;
    }
    if (missing.empty()) return dirMap.lookup(parentPath);
    std::optional<int32_t> anchor = dirMap.lookup(k);
    if (!anchor) anchor = dirMap.lookup("/");
    if (!anchor) return std::nullopt;
    const std::string& top = missing.back();
    const int32_t e = appendInBatch(top, *anchor, true, batch);
    if (e < 0) return std::nullopt;
    pathToEntry[top] = e;
    dirMap.insert(top, e);
  }
  return std::nullopt;
}

void LiveIndex::apply(const std::vector<std::string>& paths) {
  if (Scanner::defaults().boolValue("pauseIndexUpdates").value_or(false)) return;
  FileIndex& idx = *index_;
  Batch batch;
  batch.home = platform::homeDir();
  batch.rules = Scanner::ExclusionRules::current(batch.home);
  const bool debug = std::getenv("VNT_DEBUG") != nullptr;
  if (debug) std::printf("apply: %zu путей, в индексе %zu\n", paths.size(), idx.count());

  struct Item {
    bool skip = true;
    bool exists = false;
    bool isDir = false;
    struct stat st{};
  };
  std::vector<Item> items(paths.size());
  std::vector<int32_t> wanted;  // folders whose existing children matter
  for (size_t k = 0; k < paths.size(); ++k) {
    const std::string& p = paths[k];
    Item& it = items[k];
    if (!isPlainAbsolute(p) || p.rfind("/dev/", 0) == 0 || endsWith(p, "/.DS_Store")) continue;
    if (batch.rules->excludedName(lastComponent(p)) || batch.rules->excludedPath(p)) continue;
    it.skip = false;
    // Links are entries of their own, never followed.
    it.exists = lstat(p.c_str(), &it.st) == 0;
    it.isDir = it.exists && S_ISDIR(it.st.st_mode);
    if (it.exists && !pathToEntry.count(p))
      if (auto parent = dirMap.lookup(parentOf(p))) wanted.push_back(*parent);
  }

  // One pass over the parents finds the existing entries of every folder the
  // batch touches; the newest entry of a name wins.
  if (!wanted.empty()) {
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    const int32_t* pp = idx.parents.data();
    const uint8_t* fl = idx.flags.data();
    for (size_t i = static_cast<size_t>(wanted.front()) + 1; i < idx.count(); ++i) {
      if (fl[i] & FileIndex::flagDead) continue;
      const int32_t p = pp[i];
      if (p < wanted.front() || p > wanted.back() || !std::binary_search(wanted.begin(), wanted.end(), p)) continue;
      batch.children[childKey(p, idx.rawName(static_cast<int32_t>(i)))] = static_cast<int32_t>(i);
    }
  }

  auto updateInPlace = [&](int32_t e, const Item& it) {
    if (idx.isRoot(e)) return;
    if (!it.isDir) idx.sizes.set(static_cast<size_t>(e), it.st.st_size);
    idx.mtimes.set(static_cast<size_t>(e), clampMTime(it.st.st_mtim.tv_sec));
  };
  auto markDead = [&](int32_t e) { idx.flags.set(static_cast<size_t>(e), idx.flags[static_cast<size_t>(e)] | FileIndex::flagDead); };

  for (size_t k = 0; k < paths.size(); ++k) {
    const std::string& p = paths[k];
    const Item& it = items[k];
    if (debug && p.find("Downloads") != std::string::npos) std::printf("  путь Downloads: %s\n", p.c_str());
    if (it.skip) continue;
    if (it.exists) {
      if (!dead.empty() || !deadFolders.empty()) revive(p);
      bool done = false;
      if (auto known = pathToEntry.find(p); known != pathToEntry.end()) {
        const int32_t e = known->second;
        if (idx.isDir(e) == it.isDir && !idx.isDead(e)) {
          updateInPlace(e, it);
          done = true;
        } else {
          // Replaced by an item of the other type: the old entry is gone.
          markDead(e);
          pathToEntry.erase(known);
        }
      }
      if (!done && it.isDir) {
        if (auto e = dirMap.lookup(p); e && !idx.isDead(*e) && idx.isDir(*e)) {
          updateInPlace(*e, it);
          done = true;
        }
      }
      if (!done) {
        if (auto parent = parentFor(parentOf(p), batch)) {
          const auto found = batch.children.find(childKey(*parent, lastComponent(p)));
          int32_t e = found != batch.children.end() ? found->second : -1;
          if (e >= 0 && (idx.isDead(e) || idx.isDir(e) != it.isDir)) {
            if (!idx.isDead(e)) markDead(e);
            e = -1;
          }
          if (e >= 0) {
            // Already in the index (scanned, or brought by a folder walk).
            updateInPlace(e, it);
            if (it.isDir) dirMap.insert(p, e);
          } else {
            e = appendInBatch(p, *parent, it.isDir, batch);
            if (e >= 0) pathToEntry[p] = e;
          }
        }
      }
      if (debug && p.find("vantrel-test") != std::string::npos)
        std::printf("  добавлен, в индексе %zu\n", idx.count());
    } else {
      if (auto known = pathToEntry.find(p); known != pathToEntry.end()) {
        markDead(known->second);
        pathToEntry.erase(known);
      }
      if (auto folder = dirMap.lookup(p); folder && !idx.isRoot(*folder)) deadFolders[p] = *folder;
      dead.insert(p);
      dirMap.remove(p);
      if (debug && p.find("vantrel-test") != std::string::npos) std::printf("  удалён из индекса\n");
    }
  }
}
