#include "indexing/Scanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "indexing/UserRules.h"
#include "indexing/VolumeScanner.h"
#include "platform/Defaults.h"
#include "platform/Diary.h"
#include "platform/Mounts.h"
#include "platform/Paths.h"
#include "platform/Queues.h"

int32_t clampMTime(int64_t s) {
  if (s <= 0) return 0;
  if (s >= 2147483647) return 2147483647;
  return static_cast<int32_t>(s);
}

EntryBudget::EntryBudget(int64_t limit, std::optional<double> seconds) : limit_(limit) {
  // A deadline further off than a century is none: the clock could not hold
  // it, and the overflow would end the scan at once instead.
  constexpr double kFarthest = 100.0 * 365 * 24 * 3600;
  if (seconds && *seconds < kFarthest)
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

// --- The parallel walk --------------------------------------------------
//
// Folders pass between workers at any depth, yet the index must come out
// exactly as one depth-first walk lays it out: every folder's files in
// listing order, then each subfolder's entry followed by everything below
// it. So a job writes into pieces, runs of entries that stay together. When
// a worker hands the remaining subfolders of one of its folders to idle
// workers, the piece it is filling ends once that folder is done, the handed
// jobs' output goes next, and a new piece follows. Visiting the outputs in
// order and appending piece after piece gives the sequential layout.

struct Piece;

// An entry before it reaches its destination: a position in a piece, or,
// with no piece, a position the destination already holds.
struct EntryRef {
  Piece* piece = nullptr;
  int32_t at = -1;
};

struct Piece {
  SubtreeBuilder b;
  // Entries whose parent lies in an earlier piece carry -1 in the builder;
  // their parent is here.
  std::vector<std::pair<int32_t, EntryRef>> outside;
  int32_t placed = -1;  // destination position of the first entry; -1: not placed
};

struct FolderJob;

// One step of a job's output: a piece, or the jobs of consecutive subfolders
// it handed away.
struct Output {
  std::unique_ptr<Piece> piece;
  std::vector<std::unique_ptr<FolderJob>> handed;
};

struct FolderJob {
  FolderJob() { out.push_back({std::make_unique<Piece>(), {}}); }
  // The first piece exists from the start, so a job can point at its folder
  // entry (always that piece's first entry) before the job has run.
  EntryRef folderEntry() const { return {out.front().piece.get(), 0}; }

  std::string path;
  std::string name;
  std::optional<EntryFacts> facts;  // read when the job starts, when absent
  EntryRef parent;
  int depth = 0;
  bool ownEntry = true;  // false: the folder's entry exists already, at parent
  std::vector<Output> out;
  FolderJob* tree = nullptr;       // the job this one was handed on from, first hand; null: itself
  std::atomic<int> unfinished{0};  // jobs of this job's tree queued or running
};

// The destination position of an entry, once its piece is placed; -1 when
// it never got there.
int32_t placedAt(const EntryRef& r) {
  if (!r.piece) return r.at;
  return r.piece->placed < 0 ? -1 : r.piece->placed + r.at;
}

// Calls place on every piece of the outputs, in destination order.
template <class Place>
void eachPiece(std::vector<Output>& out, Place& place) {
  for (auto& o : out) {
    if (o.piece) place(*o.piece);
    for (auto& j : o.handed) eachPiece(j->out, place);
  }
}

// The parents of a piece's outside entries, in the destination; empty when
// one of them never arrived (its piece was refused), so this one cannot go.
std::optional<std::vector<int32_t>> outsideParents(const Piece& pc) {
  std::vector<int32_t> out;
  out.reserve(pc.outside.size());
  for (const auto& [at, ref] : pc.outside) {
    const int32_t p = placedAt(ref);
    if (p < 0) return std::nullopt;
    out.push_back(p);
  }
  return out;
}

void placeInIndex(Piece& pc, FileIndex& index, uint8_t vol) {
  const auto parents = pc.b.count() > 0 ? outsideParents(pc) : std::nullopt;
  const size_t base = index.count();
  if (parents && index.merge(pc.b, vol, std::nullopt)) {
    pc.placed = static_cast<int32_t>(base);
    int32_t* pv = index.parents.mutRange(base, index.count());
    for (size_t k = 0; k < parents->size(); ++k) pv[base + static_cast<size_t>(pc.outside[k].first)] = (*parents)[k];
  }
  pc.b = SubtreeBuilder();
  pc.outside = {};
}

void placeInBuilder(Piece& pc, SubtreeBuilder& dst) {
  const auto parents = pc.b.count() > 0 ? outsideParents(pc) : std::nullopt;
  const SubtreeBuilder& src = pc.b;
  const size_t n = src.count();
  const size_t base = dst.count();
  const size_t nameBase = dst.names.size();
  if (parents && base + n <= FileIndex::limits.maxEntries &&
      nameBase + src.names.size() <= FileIndex::limits.maxNameBytes) {
    pc.placed = static_cast<int32_t>(base);
    for (size_t j = 0; j < n; ++j)
      dst.parents.push_back(src.parents[j] < 0 ? -1 : src.parents[j] + static_cast<int32_t>(base));
    for (size_t k = 0; k < parents->size(); ++k) dst.parents[base + static_cast<size_t>(pc.outside[k].first)] = (*parents)[k];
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
  pc.b = SubtreeBuilder();
  pc.outside = {};
}

// Jobs waiting for a worker, and workers waiting for jobs. A worker hands
// work away only while another one waits and nothing is queued, so on a busy
// machine the walk stays sequential and keeps its buffers warm.
class JobQueue {
 public:
  void push(const std::vector<FolderJob*>& jobs) {
    if (jobs.empty()) return;
    {
      std::lock_guard lk(mu_);
      for (FolderJob* j : jobs) treeOf(*j).unfinished.fetch_add(1);
      q_.insert(q_.end(), jobs.begin(), jobs.end());
      open_ += jobs.size();
      queued_.store(q_.size(), std::memory_order_relaxed);
    }
    cv_.notify_all();
  }

  // No more jobs come from outside; workers leave once the queued ones and
  // those they hand on are done.
  void close() {
    {
      std::lock_guard lk(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }

  bool hungry() const {
    return idle_.load(std::memory_order_relaxed) > 0 && queued_.load(std::memory_order_relaxed) == 0;
  }

  // Runs queued jobs until the queue is closed and every job is done.
  template <class Run>
  void work(Run&& run) {
    std::unique_lock lk(mu_);
    for (;;) {
      if (q_.empty()) {
        if (closed_ && open_ == 0) return;
        idle_.fetch_add(1, std::memory_order_relaxed);
        cv_.wait(lk);
        idle_.fetch_sub(1, std::memory_order_relaxed);
        continue;
      }
      runOne(lk, run);
    }
  }

  // Waits until the job and every job handed on from it are done, running
  // queued jobs meanwhile: the pool may have no thread to spare.
  template <class Run>
  void waitFor(FolderJob& tree, Run&& run) {
    std::unique_lock lk(mu_);
    while (tree.unfinished.load() > 0) {
      if (q_.empty())
        cv_.wait(lk);
      else
        runOne(lk, run);
    }
  }

 private:
  static FolderJob& treeOf(FolderJob& j) { return j.tree ? *j.tree : j; }

  template <class Run>
  void runOne(std::unique_lock<std::mutex>& lk, Run& run) {
    FolderJob* j = q_.front();
    q_.pop_front();
    queued_.store(q_.size(), std::memory_order_relaxed);
    lk.unlock();
    run(*j);
    lk.lock();
    const bool treeDone = treeOf(*j).unfinished.fetch_sub(1) == 1;
    if (--open_ == 0 || treeDone) cv_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<FolderJob*> q_;
  size_t open_ = 0;
  bool closed_ = false;
  std::atomic<size_t> queued_{0};
  std::atomic<int> idle_{0};
};

// Folder descriptors that walks keep open for relative opens below them.
constexpr int maxKeptOpen = 384;
std::atomic<int> keptOpen{0};

// One worker's depth-first walk, job after job. Each folder is read whole
// before any subfolder is opened; only some folders with subfolders keep
// their descriptor meanwhile, so a deep tree holds a few dozen at most.
// Buffers are kept per depth and reused.
class Walker {
 public:
  Walker(const ExclusionRules& rules, const Stops& stops, const TaskPaths* taskPaths, EntryBudget* budget,
         ReadErrorCounter* errors, const std::atomic<bool>* cancel, JobQueue* queue)
      : rules_(rules), stops_(stops), taskPaths_(taskPaths), budget_(budget), errors_(errors), cancel_(cancel),
        queue_(queue), slowLog_(envPresent("VNT_SLOW_LOG")) {
    levels_.resize(maxDepth + 2);
    listing_.resize(64 * 1024);
  }

  // Fills the job's output: the folder's entry (unless it exists already),
  // then everything below it.
  void run(FolderJob& job) {
    job_ = &job;
    top_ = job.depth;
    cur_ = job.out.back().piece.get();
    path_ = job.path;
    EntryRef me = job.parent;
    if (job.ownEntry) {
      EntryFacts f;
      if (job.facts) {
        f = *job.facts;
      } else if (struct stat st{}; lstat(job.path.c_str(), &st) == 0) {
        f = {true, st.st_size, clampMTime(st.st_mtim.tv_sec), st.st_ino};
      }
      me = add(job.parent, job.name, true, f);
      if (!me.piece) return;
    }
    walk(me, job.depth);
  }

 private:
  struct Sub {
    uint32_t off, len;
    EntryFacts f;
  };
  struct Level {
    std::vector<Sub> subs;
    std::string names;
    EntryRef me;            // this level's folder
    size_t pathLen = 0;     // its path's length in path_
    size_t next = 0, end = 0;  // subfolders not yet walked: subs[next, end)
    std::vector<std::unique_ptr<FolderJob>> handed;
    int fd = -1;  // kept open while the subfolders are walked, or -1
  };

  // The folder path_ names, opened relative to the nearest folder above it
  // that is still open: a deep folder's full path costs the kernel a lookup
  // per component at every open.
  int openHere(int depth) const {
    for (int d = depth - 1; d >= top_; --d) {
      const Level& a = levels_[static_cast<size_t>(d)];
      if (a.fd < 0) continue;
      size_t from = a.pathLen;
      if (from < path_.size() && path_[from] == '/') ++from;
      return ::openat(a.fd, path_.c_str() + from, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    return openDir(path_);
  }

  // Whether a folder with subfolders keeps its descriptor while they are
  // walked: the first sixteen such levels of a walk, then every eighth, and
  // only within a process-wide allowance.
  bool keepOpen(int depth, bool hasSubfolders) {
    if (!hasSubfolders || (kept_ >= 16 && depth % 8 != 0)) return false;
    if (keptOpen.fetch_add(1, std::memory_order_relaxed) >= maxKeptOpen) {
      keptOpen.fetch_sub(1, std::memory_order_relaxed);
      return false;
    }
    ++kept_;
    return true;
  }

  void closeKept(Level& lv) {
    if (lv.fd < 0) return;
    ::close(lv.fd);
    lv.fd = -1;
    --kept_;
    keptOpen.fetch_sub(1, std::memory_order_relaxed);
  }

  bool wantsWork() const {
    const Sharing s = sharing.load(std::memory_order_relaxed);
    return s == Sharing::always || (s == Sharing::whenIdle && queue_->hungry());
  }

  EntryRef add(const EntryRef& parent, std::string_view name, bool isDir, const EntryFacts& f) {
    Piece& pc = *cur_;
    const bool inside = parent.piece == cur_;
    const auto at = static_cast<int32_t>(pc.b.count());
    if (!pc.b.add(inside ? parent.at : -1, name, isDir, f.size, f.mtime, false, f.ino)) return {};
    if (!inside) pc.outside.push_back({at, parent});
    return {cur_, at};
  }

  // path_ is the folder; me its entry.
  void walk(const EntryRef me, int depth) {
    if (depth > maxDepth) return;
    if (cancel_ && cancel_->load(std::memory_order_relaxed)) return;
    if (queue_ && wantsWork()) handAway(depth);
    if (budget_ && !budget_->take()) return;
    const auto t0 = slowLog_ ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    const int fd = openHere(depth);
    if (fd < 0) {
      if (errors_) errors_->add();
      slowLine(t0, 0);
      return;
    }
    Level& lv = levels_[static_cast<size_t>(depth)];
    lv.subs.clear();
    lv.names.clear();
    const bool checkStops = stops_.holds(path_);
    const bool folderNfc = ExclusionRules::needsNormalising(path_);
    const size_t base = path_.size();
    for (;;) {
      const ssize_t got = getdents64(fd, listing_.data(), listing_.size());
      if (got <= 0) break;
      for (ssize_t pos = 0; pos < got;) {
        const auto* e = reinterpret_cast<const dirent64*>(listing_.data() + pos);
        pos += e->d_reclen;
        const char* n = e->d_name;
        if (isDotOrEmpty(n)) continue;
        const std::string_view name(n);
        const bool nameNfc = ExclusionRules::needsNormalising(name);
        if (rules_.excludedName(name, nameNfc)) continue;
        appendChild(path_, name);
        const bool skip = rules_.excludedPath(path_, folderNfc || nameNfc) || (checkStops && stops_.isStop(path_));
        if (!skip) {
          const EntryFacts f = factsAt(fd, n, e->d_type);
          if (!f.isDir) {
            add(me, name, false, f);
          } else if (!taskPaths_ || taskPaths_->empty() || taskPaths_->count(std::string_view(path_)) == 0) {
            lv.subs.push_back({static_cast<uint32_t>(lv.names.size()), static_cast<uint32_t>(name.size()), f});
            lv.names.append(name);
          }
        }
        path_.resize(base);
      }
    }
    lv.fd = keepOpen(depth, !lv.subs.empty()) ? fd : -1;
    if (lv.fd < 0) ::close(fd);
    // Deeper levels use their own buffers, so this level's stay put; a hand
    // away from deeper down may shorten end.
    lv.me = me;
    lv.pathLen = base;
    lv.next = 0;
    lv.end = lv.subs.size();
    while (lv.next < lv.end) {
      const Sub s = lv.subs[lv.next++];
      const std::string_view name(lv.names.data() + s.off, s.len);
      if (cur_->b.count() >= static_cast<size_t>(INT32_MAX)) break;
      const EntryRef child = add(me, name, true, s.f);
      if (!child.piece) continue;
      appendChild(path_, name);
      walk(child, depth + 1);
      path_.resize(base);
    }
    closeKept(lv);
    if (!lv.handed.empty()) {
      job_->out.push_back({nullptr, std::move(lv.handed)});
      lv.handed.clear();
      job_->out.push_back({std::make_unique<Piece>(), {}});
      cur_ = job_->out.back().piece.get();
    }
    slowLine(t0, 1);
  }

  // Another worker waits: give it the not yet walked subfolders of the
  // shallowest folder that has any, as they are likely the largest work.
  void handAway(int depth) {
    for (int d = top_; d < depth; ++d) {
      Level& lv = levels_[static_cast<size_t>(d)];
      if (lv.next >= lv.end) continue;
      std::vector<FolderJob*> jobs;
      for (size_t k = lv.next; k < lv.end; ++k) {
        const Sub& s = lv.subs[k];
        auto j = std::make_unique<FolderJob>();
        j->name.assign(lv.names.data() + s.off, s.len);
        j->path.assign(path_, 0, lv.pathLen);
        appendChild(j->path, j->name);
        j->facts = s.f;
        j->parent = lv.me;
        j->depth = d + 1;
        j->tree = job_->tree ? job_->tree : job_;
        jobs.push_back(j.get());
        lv.handed.push_back(std::move(j));
      }
      lv.end = lv.next;
      queue_->push(jobs);
      return;
    }
  }

  void slowLine(std::chrono::steady_clock::time_point t0, int count) const {
    if (!slowLog_) return;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s > 1.5) std::fprintf(stderr, "SLOW %.1fs entries=%d %s\n", s, count, path_.c_str());
  }

  const ExclusionRules& rules_;
  const Stops& stops_;
  const TaskPaths* taskPaths_;
  EntryBudget* budget_;
  ReadErrorCounter* errors_;
  const std::atomic<bool>* cancel_;
  JobQueue* queue_;
  bool slowLog_;
  std::vector<Level> levels_;
  std::vector<char> listing_;  // getdents64 buffer
  int kept_ = 0;               // descriptors this walk keeps open
  FolderJob* job_ = nullptr;
  Piece* cur_ = nullptr;
  int top_ = 0;
  std::string path_;
};

// Runs the jobs on every worker of the pool until they and every job handed
// on from them are done.
void runJobs(const std::vector<FolderJob*>& jobs, const ExclusionRules& rules, const Stops& stops,
             const TaskPaths* taskPaths, EntryBudget* budget, ReadErrorCounter* errors,
             const std::atomic<bool>* cancel) {
  JobQueue queue;
  queue.push(jobs);
  queue.close();
  platform::parallelFor(static_cast<size_t>(platform::activeProcessorCount()), [&](size_t) {
    Walker w(rules, stops, taskPaths, budget, errors, cancel, &queue);
    queue.work([&](FolderJob& j) { w.run(j); });
  });
}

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
  FolderJob job;
  job.path = path;
  job.parent = {nullptr, myIndex};
  job.depth = depth;
  job.ownEntry = false;
  runJobs({&job}, *rules, stops, &taskPaths, budget, errors, nullptr);
  auto place = [&](Piece& pc) { placeInBuilder(pc, builder); };
  eachPiece(job.out, place);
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
  // One job per task; a task's folder entry hangs under its parent task's,
  // which an earlier job (or the root) holds.
  std::vector<std::unique_ptr<FolderJob>> jobs;
  jobs.reserve(tasks.size());
  for (const auto& t : tasks) {
    auto j = std::make_unique<FolderJob>();
    j->path = t.path;
    j->name = t.name;
    j->parent = t.parentTask < 0 ? EntryRef{nullptr, root} : jobs[static_cast<size_t>(t.parentTask)]->folderEntry();
    // The depth limit counts from the volume's top folders, wherever a task
    // starts.
    j->depth = t.parentTask < 0 ? 0 : jobs[static_cast<size_t>(t.parentTask)]->depth + 1;
    jobs.push_back(std::move(j));
  }
  // The tasks go to the workers a few batches ahead of the merge, which
  // places each task's pieces as soon as its whole tree is done; progress
  // and memory lines still come per batch.
  const size_t batch = batchSize();
  const size_t ahead = 2 * batch;
  auto place = [&](Piece& pc) { placeInIndex(pc, index, v); };
  JobQueue queue;
  size_t released = 0;
  auto release = [&](size_t upTo) {
    std::vector<FolderJob*> now;
    for (; released < std::min(upTo, jobs.size()); ++released) now.push_back(jobs[released].get());
    queue.push(now);
    if (released == jobs.size()) queue.close();
  };
  release(ahead);
  platform::parallelFor(static_cast<size_t>(platform::activeProcessorCount()), [&](size_t i) {
    Walker w(*rules, stops, &taskPaths, &budget, nullptr, cancel, &queue);
    auto run = [&](FolderJob& j) { w.run(j); };
    if (i != 0) {
      queue.work(run);
      return;
    }
    for (size_t k = 0; k < jobs.size(); ++k) {
      if (cancel && cancel->load()) break;
      queue.waitFor(*jobs[k], run);
      eachPiece(jobs[k]->out, place);
      release(k + 1 + ahead);
      if ((k + 1) % batch != 0 && k + 1 != jobs.size()) continue;
      if (onCount) onCount(static_cast<int64_t>(index.count() - startCount));
      if (memLines)
        std::printf("  память после пачки до %zu: %s, записей %zu\n", k + 1, Memory::footprint().c_str(), index.count());
    }
    queue.close();
  });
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
