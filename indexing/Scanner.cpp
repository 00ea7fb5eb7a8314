#include "indexing/Scanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "index/Diary.h"
#include "indexing/UserRules.h"
#include "indexing/VolumeScanner.h"
#include "platform/Defaults.h"
#include "platform/Mounts.h"
#include "platform/Paths.h"
#include "platform/Queues.h"

int32_t clampMTime(int64_t s) {
  if (s <= 0) return 0;
  if (s >= 2147483647) return 2147483647;
  return static_cast<int32_t>(s);
}

EntryBudget::EntryBudget(int64_t limit, std::optional<double> seconds) : limit_(limit) {
  if (seconds)
    deadline_ = std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(*seconds));
}

bool EntryBudget::take() {
  // Every folder of a scan passes here from every worker: an atomic count
  // instead of a contended lock.
  if (deadline_ && std::chrono::steady_clock::now() > *deadline_) {
    exhausted_.store(true);
    return false;
  }
  int64_t u = used_.load(std::memory_order_relaxed);
  while (u < limit_)
    if (used_.compare_exchange_weak(u, u + 1, std::memory_order_relaxed)) return true;
  exhausted_.store(true);
  return false;
}

bool EntryBudget::exhausted() const { return exhausted_.load(); }

int64_t EntryBudget::used() const { return used_.load(); }

void ReadErrorCounter::add() {
  std::lock_guard lk(mu_);
  ++value_;
}

int64_t ReadErrorCounter::count() const {
  std::lock_guard lk(mu_);
  return value_;
}

namespace Scanner {

namespace {

bool below(std::string_view p, std::string_view mount) {
  if (mount == "/") return p.size() > 1 && p[0] == '/';
  return p.size() > mount.size() && p.compare(0, mount.size(), mount) == 0 && p[mount.size()] == '/';
}

// Mount points a walk must not enter, and the folders that hold them: only
// in those folders is an entry's path looked up, so the common case costs
// one lookup per folder rather than one per entry.
struct Stops {
  NameSet points;
  NameSet holders;
  Stops(const std::vector<std::string>& foreign, std::string_view mount) {
    for (const auto& m : foreign) {
      if (!mount.empty() && !below(m, mount)) continue;
      points.insert(m);
      const size_t slash = m.find_last_of('/');
      holders.insert(slash == 0 ? std::string("/") : m.substr(0, slash));
    }
  }
  bool holds(std::string_view folder) const { return !holders.empty() && holders.count(folder) > 0; }
  bool isStop(std::string_view path) const { return points.count(path) > 0; }
};

void appendChild(std::string& path, std::string_view name) {
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(name);
}

int openDir(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

struct EntryFacts {
  bool isDir = false;
  int64_t size = 0;
  int32_t mtime = 0;
  uint64_t ino = 0;
};

// Size and time relative to the open folder, without following a link.
EntryFacts factsAt(int dirFd, const char* name, unsigned char type) {
  EntryFacts f;
  struct stat st{};
  const bool ok = fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (ok) {
    f.size = st.st_size;
    f.mtime = clampMTime(st.st_mtim.tv_sec);
    f.ino = st.st_ino;
  }
  f.isDir = type == DT_DIR || (type == DT_UNKNOWN && ok && S_ISDIR(st.st_mode));
  return f;
}

bool isDotOrEmpty(const char* n) { return n[0] == 0 || (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))); }

bool envPresent(const char* name) { return std::getenv(name) != nullptr; }

// Appends src to dst; src's first entry hangs under dst's entry parent.
void appendBuilder(SubtreeBuilder& dst, const SubtreeBuilder& src, int32_t parent) {
  const size_t n = src.count();
  if (n == 0) return;
  const size_t base = dst.count();
  const size_t nameBase = dst.names.size();
  if (base + n > FileIndex::limits.maxEntries || nameBase + src.names.size() > FileIndex::limits.maxNameBytes) return;
  dst.parents.reserve(base + n);
  for (size_t j = 0; j < n; ++j)
    dst.parents.push_back(j == 0 ? parent : (src.parents[j] < 0 ? -1 : src.parents[j] + static_cast<int32_t>(base)));
  dst.nameOff.reserve(base + n);
  for (size_t j = 0; j < n; ++j) dst.nameOff.push_back(static_cast<uint32_t>(nameBase + src.nameOff[j]));
  dst.nameLen.insert(dst.nameLen.end(), src.nameLen.begin(), src.nameLen.end());
  dst.flags.insert(dst.flags.end(), src.flags.begin(), src.flags.end());
  dst.names.insert(dst.names.end(), src.names.begin(), src.names.end());
  dst.lowers.insert(dst.lowers.end(), src.lowers.begin(), src.lowers.end());
  dst.sizes.insert(dst.sizes.end(), src.sizes.begin(), src.sizes.end());
  dst.mtimes.insert(dst.mtimes.end(), src.mtimes.begin(), src.mtimes.end());
  dst.kinds.insert(dst.kinds.end(), src.kinds.begin(), src.kinds.end());
  dst.inodes.insert(dst.inodes.end(), src.inodes.begin(), src.inodes.end());
}

// One depth-first walk below a folder into one builder. Each folder is read
// whole and closed before any subfolder is opened, so a deep tree holds one
// descriptor at a time. Buffers are kept per depth and reused.
class Walker {
 public:
  Walker(const ExclusionRules& rules, const Stops& stops, const TaskPaths* taskPaths, SubtreeBuilder& b,
         EntryBudget* budget, ReadErrorCounter* errors, const std::atomic<bool>* cancel)
      : rules_(rules), stops_(stops), taskPaths_(taskPaths), b_(b), budget_(budget), errors_(errors),
        cancel_(cancel), slowLog_(envPresent("VNT_SLOW_LOG")) {
    levels_.resize(maxDepth + 2);
  }

  // path_ is the folder; its own entry is builder entry myIndex.
  void walk(std::string& path, int32_t myIndex, int depth) {
    if (depth > maxDepth) return;
    if (cancel_ && cancel_->load(std::memory_order_relaxed)) return;
    if (budget_ && !budget_->take()) return;
    const auto t0 = slowLog_ ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    const int fd = openDir(path);
    if (fd < 0) {
      if (errors_) errors_->add();
      slowLine(t0, 0, path);
      return;
    }
    DIR* d = fdopendir(fd);
    if (!d) {
      ::close(fd);
      if (errors_) errors_->add();
      slowLine(t0, 0, path);
      return;
    }
    Level& lv = levels_[static_cast<size_t>(depth)];
    lv.subs.clear();
    lv.names.clear();
    const bool checkStops = stops_.holds(path);
    const bool folderNfc = ExclusionRules::needsNormalising(path);
    const size_t base = path.size();
    while (dirent* e = readdir(d)) {
      const char* n = e->d_name;
      if (isDotOrEmpty(n)) continue;
      const std::string_view name(n);
      const bool nameNfc = ExclusionRules::needsNormalising(name);
      if (rules_.excludedName(name, nameNfc)) continue;
      appendChild(path, name);
      const bool skip = rules_.excludedPath(path, folderNfc || nameNfc) || (checkStops && stops_.isStop(path));
      if (!skip) {
        const EntryFacts f = factsAt(fd, n, e->d_type);
        if (!f.isDir) {
          b_.add(myIndex, name, false, f.size, f.mtime, false, f.ino);
        } else if (!taskPaths_ || taskPaths_->empty() || taskPaths_->count(std::string_view(path)) == 0) {
          lv.subs.push_back(
              {static_cast<uint32_t>(lv.names.size()), static_cast<uint32_t>(name.size()), f.size, f.mtime, f.ino});
          lv.names.append(name);
        }
      }
      path.resize(base);
    }
    closedir(d);
    if (depth < parallelDepth && lv.subs.size() >= 2) {
      descendInParallel(path, myIndex, depth);
      slowLine(t0, 1, path);
      return;
    }
    for (size_t k = 0; k < lv.subs.size(); ++k) {
      // Deeper levels use their own buffers, so this level's stay put.
      const Sub s = levels_[static_cast<size_t>(depth)].subs[k];
      const std::string_view name(levels_[static_cast<size_t>(depth)].names.data() + s.off, s.len);
      if (b_.count() >= static_cast<size_t>(INT32_MAX)) break;
      const auto pos = static_cast<int32_t>(b_.count());
      if (!b_.add(myIndex, name, true, s.size, s.mtime, false, s.ino)) continue;
      appendChild(path, name);
      walk(path, pos, depth + 1);
      path.resize(base);
    }
    slowLine(t0, 1, path);
  }

  // Near the top of a task the subfolders are read on the worker pool, each
  // into its own builder, and appended in listing order: the result is the
  // same as a sequential walk, but one large subtree no longer holds up a
  // whole batch while the other workers sit idle.
  void descendInParallel(const std::string& path, int32_t myIndex, int depth) {
    const Level& lv = levels_[static_cast<size_t>(depth)];
    std::vector<SubtreeBuilder> parts(lv.subs.size());
    platform::parallelFor(lv.subs.size(), [&](size_t k) {
      const Sub s = lv.subs[k];
      const std::string_view name(lv.names.data() + s.off, s.len);
      SubtreeBuilder& sb = parts[k];
      if (!sb.add(-1, name, true, s.size, s.mtime, false, s.ino)) return;
      std::string p = path;
      appendChild(p, name);
      Walker w(rules_, stops_, taskPaths_, sb, budget_, errors_, cancel_);
      w.walk(p, 0, depth + 1);
    });
    for (auto& part : parts) {
      appendBuilder(b_, part, myIndex);
      part = SubtreeBuilder();
    }
  }

 private:
  static constexpr int parallelDepth = 3;

  struct Sub {
    uint32_t off, len;
    int64_t size;
    int32_t mtime;
    uint64_t ino;
  };
  struct Level {
    std::vector<Sub> subs;
    std::string names;
  };

  void slowLine(std::chrono::steady_clock::time_point t0, int count, const std::string& path) const {
    if (!slowLog_) return;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s > 1.5) std::fprintf(stderr, "SLOW %.1fs entries=%d %s\n", s, count, path.c_str());
  }

  const ExclusionRules& rules_;
  const Stops& stops_;
  const TaskPaths* taskPaths_;
  SubtreeBuilder& b_;
  EntryBudget* budget_;
  ReadErrorCounter* errors_;
  const std::atomic<bool>* cancel_;
  bool slowLog_;
  std::vector<Level> levels_;
};

// The subfolders of a folder that a scan would read, sorted.
std::vector<std::string> subfolders(const std::string& folder, const ExclusionRules& rules, const Stops& stops) {
  std::vector<std::string> out;
  const int fd = openDir(folder);
  if (fd < 0) return out;
  DIR* d = fdopendir(fd);
  if (!d) {
    ::close(fd);
    return out;
  }
  const bool checkStops = stops.holds(folder);
  std::string path = folder;
  const size_t base = path.size();
  while (dirent* e = readdir(d)) {
    const char* n = e->d_name;
    if (isDotOrEmpty(n) || rules.excludedName(n)) continue;
    appendChild(path, n);
    if (!rules.excludedPath(path) && !(checkStops && stops.isStop(path))) {
      bool isDir = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN) {
        struct stat st{};
        isDir = fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      if (isDir) out.push_back(path);
    }
    path.resize(base);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<ScanTask> split(std::vector<ScanTask> tasks, int maxTasks, const ExclusionRules& rules, const Stops& stops) {
  for (size_t i = 0; i < tasks.size() && tasks.size() < static_cast<size_t>(std::max(0, maxTasks)); ++i) {
    auto subs = subfolders(tasks[i].path, rules, stops);
    if (subs.size() < 2) continue;
    for (auto& p : subs) {
      ScanTask t;
      t.name = p.substr(p.find_last_of('/') + 1);
      t.path = std::move(p);
      t.parentTask = static_cast<int32_t>(i);
      tasks.push_back(std::move(t));
    }
  }
  return tasks;
}

size_t batchSize() {
  const char* v = std::getenv("VNT_BATCH");
  if (!v || !*v) return 24;
  char* end = nullptr;
  const long long x = std::strtoll(v, &end, 10);
  if (!end || *end != 0) return 24;
  return x < 1 ? 1 : static_cast<size_t>(x);
}

}  // namespace

std::vector<std::string> excludedVolumes() { return storedStringList("excludedVolumes"); }

bool entryIsDir(const dirent& e, const std::string& path) {
  if (e.d_type == DT_DIR) return true;
  if (e.d_type != DT_UNKNOWN) return false;
  struct stat st{};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void scanDir(const std::string& path, int32_t myIndex, const TaskPaths& taskPaths, std::string_view home,
             SubtreeBuilder& builder, int depth, EntryBudget* budget, ReadErrorCounter* errors,
             const std::vector<std::string>& foreignMounts) {
  const auto rules = ExclusionRules::current(home);
  const Stops stops(foreignMounts, {});
  Walker w(*rules, stops, &taskPaths, builder, budget, errors, nullptr);
  std::string p = path;
  w.walk(p, myIndex, depth);
}

std::vector<ScanTask> splitTasks(std::vector<ScanTask> tasks, int maxTasksPerVolume, std::string_view home,
                                 const std::vector<std::string>& foreignMounts) {
  const auto rules = ExclusionRules::current(home);
  const Stops stops(foreignMounts, {});
  return split(std::move(tasks), maxTasksPerVolume, *rules, stops);
}

int64_t scanVolume(const Volume& volume, int vi, FileIndex& index, int maxTasks, const OnCount& onCount,
                   const std::vector<std::string>& foreignMounts, const std::atomic<bool>* cancel) {
  const std::string home = platform::homeDir();
  const auto rules = ExclusionRules::current(home);
  const Stops stops(foreignMounts, volume.mount);
  const size_t startCount = index.count();
  EntryBudget budget(INT64_MAX);
  const std::string& m = volume.mount;
  if (vi < 0 || static_cast<size_t>(vi) >= index.rootIndices.size()) return 0;
  const int32_t root = index.rootIndices[static_cast<size_t>(vi)];
  const auto v = static_cast<uint8_t>(vi);

  // Root listing: files go straight under the root, folders become tasks.
  std::vector<ScanTask> tasks;
  SubtreeBuilder rootFiles;
  if (const int fd = openDir(m); fd >= 0) {
    if (DIR* d = fdopendir(fd)) {
      const bool checkStops = stops.holds(m);
      std::string path = m;
      const size_t base = path.size();
      while (dirent* e = readdir(d)) {
        const char* n = e->d_name;
        if (isDotOrEmpty(n) || rules->excludedName(n)) continue;
        appendChild(path, n);
        if (!rules->excludedPath(path) && !(checkStops && stops.isStop(path))) {
          const EntryFacts f = factsAt(fd, n, e->d_type);
          if (f.isDir)
            tasks.push_back({path, n, -1});
          else
            rootFiles.add(-1, n, false, f.size, f.mtime, false, f.ino);
        }
        path.resize(base);
      }
      closedir(d);
    } else {
      ::close(fd);
    }
  }
  // One merge for all root files: each hangs under the root.
  if (rootFiles.count() > 0) {
    const size_t base = index.count();
    if (index.merge(rootFiles, v, root)) {
      int32_t* pv = index.parents.mutRange(base, index.count());
      for (size_t k = base; k < index.count(); ++k) pv[k] = root;
    }
  }

  std::sort(tasks.begin(), tasks.end(), [](const ScanTask& a, const ScanTask& b) { return a.path < b.path; });
  tasks = split(std::move(tasks), maxTasks, *rules, stops);

  const bool memLines = envPresent("VNT_MEM");
  if (memLines)
    std::printf("  память после задач: %s, записей %zu\n", Memory::footprint().c_str(), index.count());

  TaskPaths taskPaths;
  for (const auto& t : tasks) taskPaths.insert(t.path);
  std::vector<int32_t> folderEntry(tasks.size(), 0);
  const size_t batch = batchSize();

  struct Slot {
    SubtreeBuilder b;
    bool filled = false;
  };
  for (size_t s = 0; s < tasks.size();) {
    if (cancel && cancel->load()) break;
    const size_t end = std::min(tasks.size(), s + batch);
    std::vector<Slot> slots(end - s);
    std::mutex mu;
    platform::parallelFor(end - s, [&](size_t j) {
      const ScanTask& t = tasks[s + j];
      SubtreeBuilder b;
      struct stat st{};
      const bool ok = lstat(t.path.c_str(), &st) == 0;
      // The first entry is the task's folder; its parent is settled at the
      // merge, from the parent task's recorded folder entry.
      b.add(-1, t.name, true, ok ? st.st_size : 0, ok ? clampMTime(st.st_mtim.tv_sec) : 0, false, ok ? st.st_ino : 0);
      Walker w(*rules, stops, &taskPaths, b, &budget, nullptr, cancel);
      std::string p = t.path;
      w.walk(p, 0, 0);
      std::lock_guard lk(mu);
      slots[j].b = std::move(b);
      slots[j].filled = true;
    });
    for (size_t j = 0; j < slots.size(); ++j) {
      const size_t k = s + j;
      const int32_t pt = tasks[k].parentTask;
      const int32_t parent = pt < 0 ? root : folderEntry[static_cast<size_t>(pt)];
      folderEntry[k] = -1;
      // A task whose parent folder never entered the index has nowhere to go.
      if (slots[j].filled && parent >= 0) {
        const auto at = static_cast<int32_t>(index.count());
        if (index.merge(slots[j].b, v, parent)) folderEntry[k] = at;
      }
      slots[j].b = SubtreeBuilder();
    }
    if (onCount) onCount(static_cast<int64_t>(index.count() - startCount));
    if (memLines)
      std::printf("  память после пачки до %zu: %s, записей %zu\n", end, Memory::footprint().c_str(), index.count());
    s = end;
  }
  return static_cast<int64_t>(index.count() - startCount);
}

ScanStats scanVolumes(FileIndex& into, const std::vector<Volume>& volumes, const std::vector<std::string>& foreign,
                      int maxTasks, const OnCount& onCount, const std::atomic<bool>* cancel) {
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<Volume> vols(volumes.begin(), volumes.begin() + std::min(volumes.size(), FileIndex::maxVolumes));
  ScanStats st;
  if (into.appendVolumeRoots(vols)) {
    for (size_t k = 0; k < vols.size(); ++k)
      scanVolume(vols[k], static_cast<int>(k), into, maxTasks, onCount, foreign, cancel);
  }
  st.entries = static_cast<int64_t>(into.count());
  const uint8_t* fl = into.flags.data();
  for (size_t i = 0; i < into.count(); ++i) st.dirs += (fl[i] & FileIndex::flagDir) ? 1 : 0;
  st.files = st.entries - st.dirs;
  st.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return st;
}

std::vector<Volume> volumesToScan(const std::vector<Volume>& volumes) {
  const auto skipped = excludedVolumes();
  std::vector<Volume> out;
  for (const auto& v : volumes)
    if (!v.isNetwork && std::find(skipped.begin(), skipped.end(), v.mount) == skipped.end()) out.push_back(v);
  return out;
}

ScanStats scan(FileIndex& into, int maxTasks, const OnCount& onCount, const std::atomic<bool>* cancel) {
  const auto t0 = std::chrono::steady_clock::now();
  reloadUserRules();
  const auto table = platform::Mounts::read();
  const auto discovered = VolumeScanner::discover(table, VolumeScanner::rootLabel(table));
  ScanStats st =
      scanVolumes(into, volumesToScan(discovered), VolumeScanner::foreignMounts(table, discovered), maxTasks, onCount, cancel);
  st.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return st;
}

}  // namespace Scanner
