// The incremental network scanner. A network share answers slowly, so many
// directories are read at once by worker threads of its own (never the
// shared pool: a worker may block for a long time), and every directory is
// merged on its own so that the index grows while the scan runs.
#include "indexing/NetworkScan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "indexing/Exclusions.h"
#include "indexing/Scanner.h"
#include "platform/Mounts.h"
#include "platform/Paths.h"
#include "platform/Queues.h"

namespace Scanner {

namespace {

using Clock = std::chrono::steady_clock;

std::mutex openerMu;
std::function<int(const std::string&)> testOpener;

int openFolder(const std::string& path) {
  std::function<int(const std::string&)> opener;
  {
    std::lock_guard lk(openerMu);
    opener = testOpener;
  }
  if (opener) return opener(path);
  return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

struct Facts {
  int64_t size = 0;
  int32_t mtime = 0;
};

Facts lstatFacts(const std::string& path) {
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0) return {};
  return {st.st_size, clampMTime(st.st_mtim.tv_sec)};
}

Facts factsAt(int dirFd, const char* name) {
  struct stat st{};
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  return {st.st_size, clampMTime(st.st_mtim.tv_sec)};
}

bool isDotOrEmpty(std::string_view n) { return n.empty() || n == "." || n == ".."; }

std::string childPath(const std::string& folder, std::string_view name) {
  std::string p = folder;
  if (p.empty() || p.back() != '/') p.push_back('/');
  p.append(name);
  return p;
}

std::string_view lastComponent(std::string_view p) {
  const size_t slash = p.find_last_of('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

struct Work {
  std::string path;
  int32_t parent = -1;
  int64_t depth = 0;
};

struct Unit {
  std::string path;
  int32_t parent = -1;
};

// One folder's listing: the folder's own entry first, its files under it;
// its subfolders are returned to be queued.
struct Listing {
  SubtreeBuilder builder;
  std::vector<std::string> subfolders;
};

Listing readFolder(const Work& item, const ExclusionRules& rules, ReadErrorCounter& errors) {
  Listing out;
  const int fd = item.depth > maxDepth ? -1 : openFolder(item.path);
  // Below a unit no folder is a link, so the open folder's own facts are
  // its lstat facts, without resolving the path once more.
  struct stat st{};
  const Facts own = item.depth > 0 && fd >= 0 && fstat(fd, &st) == 0
                        ? Facts{st.st_size, clampMTime(st.st_mtim.tv_sec)}
                        : lstatFacts(item.path);
  out.builder.add(-1, lastComponent(item.path), true, own.size, own.mtime);
  if (item.depth > maxDepth) return out;
  DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!d) {
    if (fd >= 0) ::close(fd);
    errors.add();
    return out;
  }
  // Each folder path is checked for normalising once, each name once.
  const bool folderNfc = ExclusionRules::needsNormalising(item.path);
  std::string child = item.path;
  if (child.empty() || child.back() != '/') child.push_back('/');
  const size_t base = child.size();
  while (dirent* e = readdir(d)) {
    const std::string_view name = e->d_name;
    if (isDotOrEmpty(name)) continue;
    const bool nameNfc = ExclusionRules::needsNormalising(name);
    if (rules.excludedName(name, nameNfc)) continue;
    child.resize(base);
    child.append(name);
    if (rules.excludedPath(child, folderNfc || nameNfc)) continue;
    if (entryIsDir(*e, child)) {
      out.subfolders.push_back(child);
    } else {
      const Facts f = factsAt(fd, e->d_name);
      out.builder.add(0, name, false, f.size, f.mtime);
    }
  }
  closedir(d);
  return out;
}

// Everything the workers share. Held by the workers too, so that a worker
// stuck on a mount that stopped answering can be left behind safely.
struct Shared {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Work> queue;  // items before `next` are taken
  size_t next = 0;
  int64_t inProgress = 0;
  int64_t liveWorkers = 0;
  int64_t added = 0;
  bool aborted = false;
  bool stopped = false;
  // Set when the caller stops waiting for stuck workers: nothing is merged
  // or reported after it, and merges already running are waited for.
  bool closed = false;
  int64_t mergesRunning = 0;
  Clock::time_point lastFinished = Clock::now();

  NetworkMerge merge;
  NetworkProgress onProgress;
  std::shared_ptr<const ExclusionRules> rules;
  EntryBudget budget;
  ReadErrorCounter errors;

  explicit Shared(std::optional<double> seconds) : budget(networkFolderBudget, seconds) {}
};

void workerLoop(const std::shared_ptr<Shared>& s) {
  std::unique_lock lk(s->mu);
  for (;;) {
    bool leave = false;
    while (s->next == s->queue.size()) {
      if (s->inProgress == 0 || s->aborted || s->stopped || s->closed) {
        leave = true;
        break;
      }
      s->cv.wait(lk);
    }
    if (leave || s->aborted || s->stopped || s->closed) break;
    Work item = std::move(s->queue[s->next]);
    ++s->next;
    ++s->inProgress;
    lk.unlock();

    if (s->budget.exhausted() || !s->budget.take()) {
      lk.lock();
      s->stopped = true;
      --s->inProgress;
      s->cv.notify_all();
      break;
    }
    Listing listing = readFolder(item, *s->rules, s->errors);

    lk.lock();
    if (s->closed) break;  // the caller has gone on without this folder
    ++s->mergesRunning;
    lk.unlock();
    const int32_t answer = s->merge(listing.builder, item.parent);
    lk.lock();
    --s->mergesRunning;
    --s->inProgress;
    s->lastFinished = Clock::now();
    if (answer < 0) {
      s->aborted = true;
    } else {
      s->added += static_cast<int64_t>(listing.builder.count());
      if (!s->stopped && !s->budget.exhausted())
        for (auto& sub : listing.subfolders) s->queue.push_back({std::move(sub), answer, item.depth + 1});
    }
    if (s->next > 4096 && s->next > s->queue.size() / 2) {
      s->queue.erase(s->queue.begin(), s->queue.begin() + static_cast<std::ptrdiff_t>(s->next));
      s->next = 0;
    }
    if (s->onProgress && !s->closed) s->onProgress(s->added);
    s->cv.notify_all();
  }
  --s->liveWorkers;
  s->cv.notify_all();
}

// The worker phase: returns the aborted flag; `added` is read and updated.
bool scanUnitBatch(const std::vector<Unit>& units, int batchSize, const std::shared_ptr<Shared>& s, int64_t& added) {
  {
    std::lock_guard lk(s->mu);
    for (const auto& u : units) s->queue.push_back({u.path, u.parent, 0});
    s->added = added;
    s->liveWorkers = batchSize;
    s->lastFinished = Clock::now();
  }
  for (int k = 0; k < batchSize; ++k) platform::runOnOwnThread(platform::Priority::utility, [s] { workerLoop(s); });
  std::unique_lock lk(s->mu);
  while (s->liveWorkers > 0) {
    s->cv.wait_for(lk, std::chrono::milliseconds(500));
    if (s->liveWorkers == 0) break;
    const double quiet = std::chrono::duration<double>(Clock::now() - s->lastFinished).count();
    if (s->inProgress > 0 && quiet > networkStallSeconds) {
      // Some folder has not come back for a long time: the share stopped
      // answering. Go on with what was merged; stuck workers stay behind.
      s->closed = true;
      s->stopped = true;
      s->cv.notify_all();
      s->cv.wait(lk, [&] { return s->mergesRunning == 0; });
      break;
    }
  }
  added = s->added;
  return s->aborted;
}

}  // namespace

int networkWorkerCount() {
  const char* v = std::getenv("VNT_BATCH");
  if (!v || !*v) return 32;
  char* end = nullptr;
  const long long x = std::strtoll(v, &end, 10);
  if (!end || end == v || *end != 0) return 32;
  if (x < 2) return 1;
  return static_cast<int>(std::min<long long>(x, 256));
}

void setNetworkFolderOpenerForTesting(std::function<int(const std::string&)> opener) {
  std::lock_guard lk(openerMu);
  testOpener = std::move(opener);
}

NetworkScanResult scanNetworkVolumeIncremental(const Volume& volume, int32_t rootGlobal,
                                               const std::optional<std::vector<std::string>>& selected,
                                               int64_t limitMinutes, const NetworkMerge& merge,
                                               const NetworkProgress& onProgress) {
  const std::string home = platform::homeDir();
  const std::string mount = normalizedMountPath(volume.mount);
  auto s = std::make_shared<Shared>(limitMinutes >= 1 ? std::optional<double>(static_cast<double>(limitMinutes) * 60.0)
                                                     : std::nullopt);
  s->merge = merge;
  s->onProgress = onProgress;
  s->rules = ExclusionRules::current(home);
  // A connected desktop share lives below the runtime folder, which every
  // other scan leaves alone.
  if (platform::Mounts::isShareHost(volume.fileSystem)) s->rules = s->rules->withoutFixedRulesOver(mount);
  const ExclusionRules& rules = *s->rules;
  const int workers = networkWorkerCount();
  int64_t records = 0;
  NetworkScanResult refused;
  refused.aborted = true;

  std::vector<Unit> units;
  if (!selected) {
    struct RootFile {
      std::string name;
      Facts facts;
    };
    std::vector<RootFile> files;
    std::vector<std::string> candidates;
    const int fd = openFolder(mount);
    DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
      if (fd >= 0) ::close(fd);
      s->errors.add();
    } else {
      while (dirent* e = readdir(d)) {
        const std::string_view name = e->d_name;
        if (isDotOrEmpty(name)) continue;
        if (mount == "/" && name == "Volumes") continue;
        if (rules.excludedName(name)) continue;
        std::string path = childPath(mount, name);
        if (rules.excludedPath(path)) continue;
        if (entryIsDir(*e, path))
          candidates.push_back(std::move(path));
        else
          files.push_back({std::string(name), lstatFacts(path)});
      }
      closedir(d);
    }
    for (const auto& f : files) {
      SubtreeBuilder b;
      b.add(-1, f.name, false, f.facts.size, f.facts.mtime);
      if (merge(b, rootGlobal) < 0) return refused;
      ++records;
    }
    if (!files.empty() && onProgress) onProgress(records);
    std::sort(candidates.begin(), candidates.end());
    for (auto& c : candidates) units.push_back({std::move(c), rootGlobal});
  } else {
    const auto kept = reducedSelection(*selected, mount);
    std::vector<std::string> unitPaths;
    for (const auto& p : kept) {
      if (rules.excludedPath(p)) continue;
      bool excluded = false;
      std::string rebuilt = mount;
      for (std::string_view c : pathComponents(p, mount)) {
        if (rules.excludedName(c)) {
          excluded = true;
          break;
        }
        rebuilt = childPath(rebuilt, c);
        if (rules.excludedPath(rebuilt)) {
          excluded = true;
          break;
        }
      }
      if (excluded) continue;
      struct stat st{};
      if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) unitPaths.push_back(p);
    }
    // Ancestor folders of the chosen ones, one builder per top-level folder,
    // each shared ancestor once.
    std::map<std::string, std::vector<std::string>> groups;
    for (const auto& p : unitPaths) groups[std::string(pathComponents(p, mount).front())].push_back(p);
    std::unordered_map<std::string, int32_t> globalOf;
    for (const auto& [first, members] : groups) {
      SubtreeBuilder b;
      std::map<std::string, int32_t> localOf;
      for (const auto& unit : members) {
        const auto comps = pathComponents(unit, mount);
        std::string path = mount;
        int32_t parent = -1;
        for (size_t k = 0; k + 1 < comps.size(); ++k) {
          path = childPath(path, comps[k]);
          if (auto it = localOf.find(path); it != localOf.end()) {
            parent = it->second;
            continue;
          }
          const auto at = static_cast<int32_t>(b.count());
          if (!b.add(parent, comps[k], true, 0, lstatFacts(path).mtime)) break;
          localOf[path] = at;
          parent = at;
        }
      }
      if (b.count() == 0) continue;
      const int32_t answer = merge(b, rootGlobal);
      if (answer < 0) return refused;
      records += static_cast<int64_t>(b.count());
      for (const auto& [path, local] : localOf) globalOf[path] = answer + local;
    }
    if (onProgress) onProgress(records);
    for (const auto& unit : unitPaths) {
      const auto slash = unit.find_last_of('/');
      const std::string parentPath = normalizedMountPath(unit.substr(0, slash));
      const auto it = globalOf.find(parentPath);
      units.push_back({unit, it == globalOf.end() ? rootGlobal : it->second});
    }
  }

  bool aborted = false;
  if (!units.empty()) aborted = scanUnitBatch(units, workers, s, records);

  NetworkScanResult r;
  r.records = records;
  r.readErrors = s->errors.count();
  bool closed = false;
  {
    std::lock_guard lk(s->mu);
    closed = s->closed;
  }
  r.limited = s->budget.exhausted() || records >= networkRecordCap || closed;
  r.aborted = aborted;
  return r;
}

}  // namespace Scanner
