#include "indexing/LiveIndex.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
  const auto idx = index_.lock();
  if (!idx) return std::nullopt;
  auto alive = [&](int32_t e) {
    return e >= 0 && static_cast<size_t>(e) < idx->count() && !(idx->flags[static_cast<size_t>(e)] & FileIndex::flagDead);
  };
  if (auto it = overlay.find(path); it != overlay.end() && alive(it->second)) return it->second;
  if (removed.count(path) || hashes.empty()) return std::nullopt;
  const uint64_t h = pathHash(path);
  const auto lo = std::lower_bound(hashes.begin(), hashes.end(), h);
  // A folder of that path that died may sit beside a live one: only a live
  // entry answers.
  for (auto it = lo; it != hashes.end() && *it == h; ++it) {
    const int32_t e = values[static_cast<size_t>(it - hashes.begin())];
    if (alive(e) && idx->path(e) == path) return e;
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

// p equals folder or lies below it.
bool atOrBelow(std::string_view p, std::string_view folder) {
  if (folder == "/") return !p.empty() && p[0] == '/';
  return p.size() >= folder.size() && p.compare(0, folder.size(), folder) == 0 &&
         (p.size() == folder.size() || p[folder.size()] == '/');
}

bool strictlyBelow(std::string_view p, std::string_view folder) { return p != folder && atOrBelow(p, folder); }

// How many names p lies below the mount it is at or below.
int depthBelow(std::string_view p, std::string_view mount) {
  const std::string_view rest = p.substr(mount == "/" ? 0 : mount.size());
  return static_cast<int>(std::count(rest.begin(), rest.end(), '/'));
}

// The walk without the entries more than `room` names below its folder,
// which a scan never lists: the walk itself when it has none.
const LiveIndex::Walk* withinDepth(const LiveIndex::Walk& w, int room, LiveIndex::Walk& cut) {
  const SubtreeBuilder& e = w.entries;
  std::vector<int> depth(e.count(), 0);
  bool deeper = false;
  for (size_t j = 0; j < e.count(); ++j) {
    if (e.parents[j] >= 0) depth[j] = depth[static_cast<size_t>(e.parents[j])] + 1;
    deeper |= depth[j] > room;
  }
  if (!deeper) return &w;
  std::vector<int32_t> at(e.count(), -1);
  for (size_t j = 0; j < e.count(); ++j) {
    if (depth[j] > room) continue;
    const int32_t p = e.parents[j];
    const std::string_view name(e.names.data() + e.nameOff[j], e.nameLen[j]);
    if (!cut.entries.add(p < 0 ? -1 : at[static_cast<size_t>(p)], name, e.flags[j] & FileIndex::flagDir, e.sizes[j],
                         e.mtimes[j], e.flags[j] & FileIndex::flagHidden, e.inodes[j]))
      continue;
    at[j] = static_cast<int32_t>(cut.entries.count() - 1);
    cut.dirPaths.push_back(j < w.dirPaths.size() ? w.dirPaths[j] : std::string());
  }
  return &cut;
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

bool paused() { return Scanner::defaults().boolValue("pauseIndexUpdates").value_or(false); }

std::vector<std::string> mountTableForeign() {
  const auto table = platform::Mounts::read();
  return VolumeScanner::foreignMounts(table, VolumeScanner::discover(table, ""));
}

// Reads one folder as a scan would: its own entry first, then everything
// below it, with the path of every folder entry.
std::optional<LiveIndex::Walk> readFolder(const std::string& path, const struct stat& st, const std::string& home,
                                          const std::vector<std::string>& foreign) {
  LiveIndex::Walk w;
  if (!w.entries.add(-1, lastComponent(path), true, st.st_size, clampMTime(st.st_mtim.tv_sec), false, st.st_ino))
    return std::nullopt;
  Scanner::scanDir(path, 0, {}, home, w.entries, 0, nullptr, nullptr, foreign);
  SubtreeBuilder& e = w.entries;
  w.dirPaths.resize(e.count());
  w.dirPaths[0] = path;
  for (size_t j = 1; j < e.count(); ++j) {
    if (!(e.flags[j] & FileIndex::flagDir)) continue;
    std::string& p = w.dirPaths[j];
    p = w.dirPaths[static_cast<size_t>(e.parents[j])];
    if (p != "/") p.push_back('/');
    p.append(e.names.data() + e.nameOff[j], e.nameLen[j]);
  }
  return w;
}

}  // namespace

// What one batch learns once and reuses.
struct LiveIndex::Batch {
  std::string home;
  std::shared_ptr<const Scanner::ExclusionRules> rules;
  std::vector<std::string> skippedVolumes;
  std::optional<std::vector<std::string>> foreign;
  // The existing children of the folders the batch's paths live in.
  std::unordered_map<std::string, int32_t> children;
  // Folders killed in this batch; everything below them dies at the end.
  std::unordered_set<int32_t> killed;
  int32_t minKilled = INT32_MAX;
  // Folders read in this batch: they show the disk as it was after every
  // change of the batch, so nothing below them needs a look of its own.
  std::vector<std::string> walked;
  const Walks* walks = nullptr;

  Batch() {
    home = platform::homeDir();
    rules = Scanner::ExclusionRules::current(home);
    skippedVolumes = Scanner::excludedVolumes();
  }
  const std::vector<std::string>& foreignMounts() {
    if (!foreign) foreign = mountTableForeign();
    return *foreign;
  }
  bool belowWalked(const std::string& p) const {
    for (const auto& w : walked)
      if (strictlyBelow(p, w)) return true;
    return false;
  }
};

LiveIndex::LiveIndex(std::shared_ptr<FileIndex> index) : index_(std::move(index)) {}

void LiveIndex::buildDirMap() { dirMap.build(index_); }

bool LiveIndex::isDead(int32_t i) const {
  if (i < 0 || static_cast<size_t>(i) >= index_->count()) return false;
  return index_->flags[static_cast<size_t>(i)] & FileIndex::flagDead;
}

int32_t LiveIndex::volumeRoot(const std::string& path, std::string* mount) const {
  const FileIndex& idx = *index_;
  int best = -1;
  for (size_t k = 0; k < idx.volumes.size(); ++k) {
    const Volume& v = idx.volumes[k];
    if (!v.isAvailable || k >= idx.rootIndices.size() || idx.rootIndices[k] < 0) continue;
    if (!atOrBelow(path, v.mount)) continue;
    if (best < 0 || v.mount.size() > idx.volumes[static_cast<size_t>(best)].mount.size()) best = static_cast<int>(k);
  }
  if (best < 0) return -1;
  if (mount) *mount = idx.volumes[static_cast<size_t>(best)].mount;
  return idx.rootIndices[static_cast<size_t>(best)];
}

bool LiveIndex::aliveNow(int32_t e, const Batch& b) const {
  const FileIndex& idx = *index_;
  if (e < 0 || static_cast<size_t>(e) >= idx.count() || (idx.flags[static_cast<size_t>(e)] & FileIndex::flagDead))
    return false;
  if (b.killed.empty()) return true;
  for (int32_t cur = e; cur >= b.minKilled; cur = idx.parents[static_cast<size_t>(cur)])
    if (b.killed.count(cur)) return false;
  return true;
}

int32_t LiveIndex::resolveFolder(const std::string& path, Batch& b) {
  std::string mount;
  const int32_t root = volumeRoot(path, &mount);
  if (root < 0) return -1;
  if (path == mount) return root;
  const auto e = dirMap.lookup(path);
  return e && aliveNow(*e, b) && index_->isDir(*e) ? *e : -1;
}

int32_t LiveIndex::resolve(const std::string& path, Batch& b) {
  if (auto it = pathToEntry.find(path); it != pathToEntry.end()) {
    if (aliveNow(it->second, b)) return it->second;
    pathToEntry.erase(it);
  }
  if (const int32_t f = resolveFolder(path, b); f >= 0) return f;
  const int32_t parent = resolveFolder(parentOf(path), b);
  if (parent < 0) return -1;
  const auto c = b.children.find(childKey(parent, lastComponent(path)));
  return c != b.children.end() && aliveNow(c->second, b) ? c->second : -1;
}

void LiveIndex::kill(int32_t e, const std::string& path, Batch& b) {
  FileIndex& idx = *index_;
  idx.flags.set(static_cast<size_t>(e), idx.flags[static_cast<size_t>(e)] | FileIndex::flagDead);
  ++flaggedDead;
  pathToEntry.erase(path);
  if (!idx.isDir(e)) return;
  dirMap.remove(path);
  b.killed.insert(e);
  b.minKilled = std::min(b.minKilled, e);
}

// Everything below a folder killed in this batch dies with it: one pass over
// the entries after the first of them.
void LiveIndex::finish(Batch& b) {
  if (b.killed.empty()) return;
  FileIndex& idx = *index_;
  const auto from = static_cast<size_t>(b.minKilled);
  const size_t n = idx.count();
  std::vector<char> inside(n - from, 0);
  for (int32_t k : b.killed) inside[static_cast<size_t>(k) - from] = 1;
  const int32_t* pp = idx.parents.data();
  for (size_t i = from + 1; i < n; ++i) {
    const int32_t p = pp[i];
    if (p < b.minKilled || !inside[static_cast<size_t>(p) - from]) continue;
    inside[i - from] = 1;
    const uint8_t f = idx.flags[i];
    if (f & FileIndex::flagDead) continue;
    idx.flags.set(i, f | FileIndex::flagDead);
    ++flaggedDead;
  }
  b.killed.clear();
  b.minKilled = INT32_MAX;
}

int32_t LiveIndex::appendNew(const std::string& path, int32_t parent, bool isDir, Batch& b) {
  FileIndex& idx = *index_;
  struct stat st{};
  const bool ok = lstat(path.c_str(), &st) == 0;
  if (ok && isDir != S_ISDIR(st.st_mode)) return -1;  // changed meanwhile: a later event tells
  Walk own;
  const Walk* w = nullptr;
  if (!isDir) {
    own.entries.add(-1, lastComponent(path), false, ok ? st.st_size : 0, ok ? clampMTime(st.st_mtim.tv_sec) : 0, false,
                    ok ? st.st_ino : 0);
    own.dirPaths.resize(1);
    w = &own;
  } else {
    if (!ok) return -1;
    // The mount point of another file system (another volume, a pseudo or
    // network one) is no folder of this volume, as in a scan: neither it nor
    // anything below it is appended here.
    const auto& foreign = b.foreignMounts();
    if (std::find(foreign.begin(), foreign.end(), path) != foreign.end()) return -1;
    if (b.walks) {
      auto it = b.walks->find(path);
      if (it != b.walks->end() && it->second.entries.count() > 0 &&
          it->second.entries.inodes[0] == static_cast<uint32_t>(st.st_ino))
        w = &it->second;
    }
    if (!w) {
      auto read = readFolder(path, st, b.home, foreign);
      if (!read) return -1;
      own = std::move(*read);
      w = &own;
    }
  }
  // A walk lists as deep as a scan would from the volume's top, no deeper.
  std::string mount;
  if (volumeRoot(path, &mount) < 0) return -1;
  Walk cut;
  w = withinDepth(*w, Scanner::maxEntryDepth - depthBelow(path, mount), cut);
  const auto base = static_cast<int32_t>(idx.count());
  if (w->entries.count() == 0 || !idx.merge(w->entries, idx.vol[static_cast<size_t>(parent)], parent)) return -1;
  for (size_t j = 0; j < w->dirPaths.size(); ++j)
    if (!w->dirPaths[j].empty()) dirMap.insert(w->dirPaths[j], base + static_cast<int32_t>(j));
  pathToEntry[path] = base;
  if (isDir) b.walked.push_back(path);
  return base;
}

int32_t LiveIndex::ensureParent(const std::string& parentPath, Batch& b, bool& covered) {
  if (const int32_t e = resolveFolder(parentPath, b); e >= 0) return e;
  struct stat st{};
  if (lstat(parentPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
  // The highest folder on the way that the index lacks is read whole: it
  // brings the parent and the path along.
  std::string top = parentPath;
  for (;;) {
    const std::string up = parentOf(top);
    if (up == top || resolveFolder(up, b) >= 0) break;
    if (volumeRoot(up, nullptr) < 0) return -1;
    top = up;
  }
  const int32_t anchor = resolveFolder(parentOf(top), b);
  if (anchor < 0) return -1;
  if (appendNew(top, anchor, true, b) >= 0) covered = true;
  return -1;
}

// The children of a folder whose listing differs from its entry's children
// (by name, type or inode number): each is then looked at as a named path.
void LiveIndex::differingChildren(const std::string& folder, const std::vector<int32_t>& kids, const Batch& b,
                                  std::vector<std::string>& out) const {
  const FileIndex& idx = *index_;
  struct Listed {
    unsigned char type;
    uint32_t ino;
  };
  std::unordered_map<std::string, Listed> listed;
  DIR* d = opendir(folder.c_str());
  if (!d) return;
  while (const dirent* de = readdir(d)) {
    const std::string_view n = de->d_name;
    if (n == "." || n == "..") continue;
    listed.emplace(std::string(n), Listed{de->d_type, static_cast<uint32_t>(de->d_ino)});
  }
  closedir(d);
  const std::string base = folder == "/" ? folder : folder + "/";
  for (const int32_t c : kids) {
    if (!aliveNow(c, b)) continue;
    const std::string name(idx.rawName(c));
    const auto it = listed.find(name);
    if (it == listed.end()) {
      out.push_back(base + name);
      continue;
    }
    const bool sameType = it->second.type == DT_UNKNOWN || (it->second.type == DT_DIR) == idx.isDir(c);
    if (!sameType || it->second.ino != idx.inodes[static_cast<size_t>(c)]) out.push_back(base + name);
    listed.erase(it);
  }
  for (const auto& [name, l] : listed) out.push_back(base + name);
}

int32_t LiveIndex::appendEntry(const std::string& path, int32_t parent, bool isDir) {
  Batch b;
  return appendNew(path, parent, isDir, b);
}

namespace {

// The batch's paths worth a look, each once, parents before children.
template <class Volumes>
std::vector<std::string> admitted(const std::vector<std::string>& paths, const Scanner::ExclusionRules& rules,
                                  const std::vector<std::string>& skippedVolumes, const Volumes& mountOf) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const auto& p : paths) {
    if (!isPlainAbsolute(p) || p.rfind("/dev/", 0) == 0 || endsWith(p, "/.DS_Store")) continue;
    std::string mount;
    if (!mountOf(p, mount)) continue;
    // Any excluded component or ancestor below the volume's root keeps the
    // path out, as a scan never descends there.
    if (Scanner::keptOut(p, mount, rules, skippedVolumes)) continue;
    // An item deeper than a scan lists is not indexed, but the folders on
    // its way are, down to that depth.
    if (depthBelow(p, mount) > Scanner::maxEntryDepth) {
      size_t end = mount == "/" ? 0 : mount.size();
      for (int k = 0; k < Scanner::maxEntryDepth; ++k) end = p.find('/', end + 1);
      out.push_back(p.substr(0, end));
    }
    out.push_back(p);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

std::vector<std::string> LiveIndex::foldersToWalk(const std::vector<std::string>& paths) {
  if (paused()) return {};
  Batch b;
  const auto list = admitted(paths, *b.rules, b.skippedVolumes,
                             [&](const std::string& p, std::string& m) { return volumeRoot(p, &m) >= 0; });
  std::vector<std::string> out;
  auto covered = [&](const std::string& p) {
    for (const auto& f : out)
      if (atOrBelow(p, f)) return true;
    return false;
  };
  for (const auto& p : list) {
    if (covered(p)) continue;
    std::string mount;
    if (volumeRoot(p, &mount) < 0 || p == mount || depthBelow(p, mount) > Scanner::maxEntryDepth) continue;
    struct stat st{};
    if (lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      const int32_t e = resolveFolder(p, b);
      const uint32_t ino = e >= 0 ? index_->inodes[static_cast<size_t>(e)] : 0;
      if (ino == 0 || ino != static_cast<uint32_t>(st.st_ino)) {
        out.push_back(p);
        continue;
      }
    }
    std::string top = parentOf(p);
    if (resolveFolder(top, b) >= 0) continue;
    for (;;) {
      const std::string up = parentOf(top);
      if (up == top || resolveFolder(up, b) >= 0) break;
      top = up;
    }
    if (!covered(top)) out.push_back(top);
  }
  return out;
}

LiveIndex::Walks LiveIndex::walkFolders(const std::vector<std::string>& folders) {
  Walks out;
  if (folders.empty()) return out;
  const std::string home = platform::homeDir();
  const auto foreign = mountTableForeign();
  for (const auto& f : folders) {
    struct stat st{};
    if (lstat(f.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (std::find(foreign.begin(), foreign.end(), f) != foreign.end()) continue;
    if (auto w = readFolder(f, st, home, foreign)) out.emplace(f, std::move(*w));
  }
  return out;
}

void LiveIndex::apply(const std::vector<std::string>& paths, const Walks* walks) {
  if (paused()) return;
  FileIndex& idx = *index_;
  Batch b;
  b.walks = walks;
  const bool debug = std::getenv("VNT_DEBUG") != nullptr;
  if (debug) std::printf("apply: %zu путей, в индексе %zu\n", paths.size(), idx.count());
  auto mountOf = [&](const std::string& p, std::string& m) { return volumeRoot(p, &m) >= 0; };
  auto list = admitted(paths, *b.rules, b.skippedVolumes, mountOf);

  // A folder the batch names that still has its entry's inode number may
  // yet be another folder: file systems give a freed number to the next new
  // item at once, so a folder removed and replaced within one batch often
  // carries the old one's number. Its listing is compared with its entry's
  // children below.
  std::unordered_map<int32_t, std::string> recheck;
  for (const auto& p : list) {
    const int32_t e = resolveFolder(p, b);
    if (e < 0 || idx.inodes[static_cast<size_t>(e)] == 0) continue;
    struct stat st{};
    if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        idx.inodes[static_cast<size_t>(e)] == static_cast<uint32_t>(st.st_ino))
      recheck.emplace(e, p);
  }

  // One pass over the parents finds the existing entries that the batch
  // names in folders whose entries no quicker way finds, and every child of
  // the folders to recheck. Only those are kept, so a change in a folder of
  // a million entries costs what the change names, not the folder.
  struct Named {
    int32_t folder;
    bool all = false;  // a folder to recheck
    uint64_t lengths = 0;  // a bit per name length (modulo 64): a quick no
    std::unordered_set<std::string_view> names;
  };
  std::vector<Named> wanted;
  std::unordered_map<int32_t, size_t> slot;
  auto want = [&](int32_t folder) -> Named& {
    const auto [it, added] = slot.emplace(folder, wanted.size());
    if (added) wanted.push_back(Named{folder});
    return wanted[it->second];
  };
  for (const auto& p : list) {
    if (auto it = pathToEntry.find(p); it != pathToEntry.end() && aliveNow(it->second, b)) continue;
    if (resolveFolder(p, b) >= 0) continue;
    if (const int32_t parent = resolveFolder(parentOf(p), b); parent >= 0) {
      const std::string_view name = lastComponent(p);
      Named& n = want(parent);
      n.names.insert(name);
      n.lengths |= uint64_t{1} << (name.size() & 63);
    }
  }
  for (const auto& [e, p] : recheck) want(e).all = true;
  childrenLookedAt = 0;
  std::unordered_map<int32_t, std::vector<int32_t>> kids;  // of the folders to recheck
  if (!wanted.empty()) {
    std::sort(wanted.begin(), wanted.end(), [](const Named& x, const Named& y) { return x.folder < y.folder; });
    const int32_t first = wanted.front().folder, last = wanted.back().folder;
    const int32_t* pp = idx.parents.data();
    const uint8_t* fl = idx.flags.data();
    const uint16_t* len = idx.nameLen.data();
    auto byFolder = [](const Named& x, int32_t f) { return x.folder < f; };
    for (size_t i = static_cast<size_t>(first) + 1; i < idx.count(); ++i) {
      if (fl[i] & FileIndex::flagDead) continue;
      const int32_t p = pp[i];
      if (p < first || p > last) continue;
      const auto it = std::lower_bound(wanted.begin(), wanted.end(), p, byFolder);
      if (it == wanted.end() || it->folder != p) continue;
      const auto e = static_cast<int32_t>(i);
      if (!it->all && (!((it->lengths >> (len[i] & 63)) & 1) || !it->names.count(idx.rawName(e)))) continue;
      ++childrenLookedAt;
      b.children[childKey(p, idx.rawName(e))] = e;
      if (it->all) kids[p].push_back(e);
    }
  }
  if (!recheck.empty()) {
    std::vector<std::string> more;
    for (const auto& [e, p] : recheck) differingChildren(p, kids[e], b, more);
    auto extra = admitted(more, *b.rules, b.skippedVolumes, mountOf);
    list.insert(list.end(), extra.begin(), extra.end());
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }

  for (const auto& p : list) {
    if (debug && p.find("Downloads") != std::string::npos) std::printf("  путь Downloads: %s\n", p.c_str());
    if (b.belowWalked(p)) continue;
    std::string mount;
    if (volumeRoot(p, &mount) < 0 || p == mount) continue;
    struct stat st{};
    const bool exists = lstat(p.c_str(), &st) == 0;
    // Deeper than a scan lists: not indexed (an entry an older index holds
    // there still dies with its item).
    if (exists && depthBelow(p, mount) > Scanner::maxEntryDepth) continue;
    const bool isDir = exists && S_ISDIR(st.st_mode);
    const int32_t e = resolve(p, b);
    if (!exists) {
      if (e >= 0) kill(e, p, b);
      if (debug && p.find("vantrel-test") != std::string::npos) std::printf("  удалён из индекса\n");
      continue;
    }
    if (e >= 0) {
      const bool sameFolder = isDir && idx.inodes[static_cast<size_t>(e)] != 0 &&
                              idx.inodes[static_cast<size_t>(e)] == static_cast<uint32_t>(st.st_ino);
      if (idx.isDir(e) == isDir && (!isDir || sameFolder)) {
        // The same item: only its size (files) and time change.
        const auto k = static_cast<size_t>(e);
        if (!isDir && idx.sizes[k] != st.st_size) idx.sizes.set(k, st.st_size);
        if (idx.mtimes[k] != clampMTime(st.st_mtim.tv_sec)) idx.mtimes.set(k, clampMTime(st.st_mtim.tv_sec));
        pathToEntry[p] = e;
        continue;
      }
      // Another item took the name (another folder, or a file for a folder
      // or the other way round): the old one is gone with all it held.
      kill(e, p, b);
    }
    bool covered = false;
    const int32_t parent = ensureParent(parentOf(p), b, covered);
    if (!covered && parent >= 0) appendNew(p, parent, isDir, b);
    if (debug && p.find("vantrel-test") != std::string::npos)
      std::printf("  добавлен, в индексе %zu\n", idx.count());
  }
  finish(b);
}
