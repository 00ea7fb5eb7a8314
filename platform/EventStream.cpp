#include "platform/EventStream.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "platform/Diary.h"
#include "platform/Mounts.h"
#include "platform/Paths.h"

namespace platform {

namespace {

using Steady = std::chrono::steady_clock;

bool atOrBelow(std::string_view path, std::string_view root) {
  if (root == "/") return !path.empty() && path[0] == '/';
  return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
}

std::string join(const std::string& dir, std::string_view name) {
  std::string p;
  p.reserve(dir.size() + 1 + name.size());
  p = dir;
  if (p.empty() || p.back() != '/') p.push_back('/');
  p.append(name);
  return p;
}

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string realPath(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// ---- the mount table ------------------------------------------------------

// Local volumes mounted strictly below one of the roots.
std::vector<std::string> localMountsBelow(const std::vector<MountEntry>& mounts, const std::string& root) {
  std::vector<std::string> out;
  for (const auto& m : mounts)
    if (m.mountPoint != root && atOrBelow(m.mountPoint, root) && !Mounts::isPseudo(m.fsType) &&
        !Mounts::isNetwork(m.fsType))
      out.push_back(m.mountPoint);
  return out;
}

// ---- delivery ------------------------------------------------------------

// What queued deliveries reach. `alive` is cleared by stop(); the mutex lets
// stop() wait for a callback that runs at that moment.
struct Sink {
  std::mutex mu;
  std::atomic<bool> alive{true};
  EventStream::PathsCallback onPaths;
  EventStream::OverflowCallback onOverflow;
};

}  // namespace

// The part common to both backends: the stream's thread, its loop, the root
// and support-folder filter, and the gathering of paths into batches.
struct EventStream::Impl {
  std::vector<std::string> roots;
  std::vector<std::string> hidden;  // the support folder, as given and resolved
  SerialQueue* queue = nullptr;
  std::shared_ptr<Sink> sink = std::make_shared<Sink>();
  Options options;
  int stopFd = -1;
  int wakeFd = -1;  // rescope() asks the loop to look again
  std::atomic<bool> rescopeDue{false};
  std::thread thread;
  bool started = false;
  bool stopped = false;
  std::atomic<bool> hold{false};
  std::atomic<bool> walking{true};

  // Owned by the stream's thread.
  std::vector<std::string> pending;
  // In the time of options.clock.
  std::optional<Steady::time_point> deadline;
  std::optional<Steady::time_point> lastDelivery;

  virtual ~Impl() {
    if (stopFd >= 0) close(stopFd);
    if (wakeFd >= 0) close(wakeFd);
  }
  virtual const char* name() const = 0;
  virtual int fd() const = 0;
  virtual void onStart() {}
  // Reads one bufferful: under a steady flood of events the loop must still
  // get round to delivering.
  virtual void readEvents() = 0;
  virtual bool hasBackgroundWork() const { return false; }
  virtual void backgroundStep() {}
  // Housekeeping between reads; returns how long the loop may sleep
  // (-1: no limit from this backend).
  virtual int housekeeping(Steady::time_point) { return -1; }
  // The owner's leftOut answers differently now.
  virtual void rescope() {}
  // inotify's watches now, published for tests that look from outside.
  std::atomic<size_t> watches{0};

  bool isHidden(std::string_view path) const {
    for (const auto& h : hidden)
      if (atOrBelow(path, h)) return true;
    return false;
  }

  bool isLeftOut(std::string_view path) const { return options.leftOut && options.leftOut(path); }

  bool wanted(std::string_view path) const {
    if (path.empty() || isHidden(path)) return false;
    for (const auto& r : roots)
      if (atOrBelow(path, r)) return !isLeftOut(path);
    return false;
  }

  void report(std::string path) {
    if (!wanted(path)) return;
    if (!deadline) {
      const auto now = options.clock->now();
      const auto latency = std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(options.latency));
      if (!options.noDefer)
        deadline = now + latency;
      else if (!lastDelivery || now - *lastDelivery >= latency)
        deadline = now;  // first event after a quiet period: at once
      else
        deadline = *lastDelivery + latency;
    }
    pending.push_back(std::move(path));
  }

  void deliver() {
    deadline.reset();
    if (pending.empty()) return;
    lastDelivery = options.clock->now();
    std::vector<std::string> batch;
    batch.swap(pending);
    queue->async([sink = sink, batch = std::move(batch)]() mutable {
      std::lock_guard lk(sink->mu);
      if (sink->alive && sink->onPaths) sink->onPaths(std::move(batch));
    });
  }

  // The kernel dropped events: deliver what was gathered, then the signal.
  void reportOverflow() {
    deliver();
    queue->async([sink = sink] {
      std::lock_guard lk(sink->mu);
      if (sink->alive && sink->onOverflow) sink->onOverflow();
    });
  }

  void loop() {
    onStart();
    for (;;) {
      const auto now = Steady::now();
      if (deadline && options.clock->now() >= *deadline) deliver();
      const bool holding = hold.load();
      int timeout = housekeeping(now);
      auto cap = [&](int ms) { timeout = timeout < 0 ? ms : std::min(timeout, ms); };
      if (holding) cap(20);
      if (hasBackgroundWork() && !holding) cap(0);
      if (deadline) {
        // A clock that moves on its own terms (a test's) is looked at again
        // after as long as its time still has to run.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - options.clock->now()).count();
        cap(static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX)));
      }
      walking = hasBackgroundWork();
      pollfd fds[3] = {{stopFd, POLLIN, 0}, {fd(), static_cast<short>(holding ? 0 : POLLIN), 0}, {wakeFd, POLLIN, 0}};
      const int n = poll(fds, 3, timeout);
      if (n < 0 && errno != EINTR) return;
      if (fds[0].revents) return;
      if (fds[2].revents) {
        uint64_t count = 0;
        while (read(wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
        }
      }
      if (rescopeDue.exchange(false)) rescope();
      if (!holding && (fds[1].revents & POLLIN)) readEvents();
      if (!holding && hasBackgroundWork()) backgroundStep();
    }
  }
};

namespace {

// ---- inotify -------------------------------------------------------------

constexpr uint32_t kInotifyMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                                  IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// After the user's own watch limit refused a watch (other programs hold the
// rest), the next try waits this long.
constexpr auto kKernelLimitPause = std::chrono::seconds(30);

size_t defaultWatchBudget() {
  std::ifstream in("/proc/sys/fs/inotify/max_user_watches");
  long long limit = 0;
  if (!(in >> limit) || limit <= 0) limit = 8192;
  return static_cast<size_t>(std::max<long long>(1, limit / 2));
}

std::string parentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

struct InotifyStream final : EventStream::Impl {
  int ifd = -1;
  size_t budget = 0;
  bool budgetLogged = false;
  // After the kernel's limit refused a watch, none is tried before this.
  bool kernelFull = false;
  Steady::time_point kernelFullUntil{};
  std::string home;
  std::vector<std::string> walkRoots;   // the home folder (when below a root), then the roots
  std::vector<std::string> skipMounts;  // pseudo and network mount points
  std::unordered_map<int, std::string> wdPath;
  std::map<std::string, int> pathWd;
  enum class Kind {
    initial,  // found by the walk at start: watched, nothing reported
    fresh,    // appeared after start: its entries are reported too
    catchUp,  // went without a watch for a while: itself and its entries are reported
    relist,   // a watched folder some of whose subfolders found no room: those are caught up
  };
  struct Visit {
    std::string path;
    Kind kind;
  };
  std::deque<Visit> walk;
  // Folders some of whose subfolders (a root: the folder itself) found no
  // room for a watch. At most one entry per watched folder, so it stays
  // within the budget however large the unwatched part of the tree is.
  std::set<std::string> wanting;
  std::vector<char> buffer = std::vector<char>(64 * 1024);

  ~InotifyStream() override {
    if (ifd >= 0) close(ifd);
  }
  const char* name() const override { return "inotify"; }
  int fd() const override { return ifd; }
  bool hasBackgroundWork() const override { return !walk.empty(); }

  void prepare() {
    home = withoutTrailingSlashes(homeDir());
    for (const auto& r : roots)
      if (atOrBelow(home, r) && home != r) {
        walkRoots.push_back(home);
        break;
      }
    for (const auto& r : roots)
      if (std::find(walkRoots.begin(), walkRoots.end(), r) == walkRoots.end()) walkRoots.push_back(r);
    for (const auto& m : Mounts::read())
      if (Mounts::isPseudo(m.fsType) || Mounts::isNetwork(m.fsType)) skipMounts.push_back(m.mountPoint);
  }

  void queueRoots() {
    for (const auto& r : walkRoots) walk.push_back({r, Kind::initial});
  }

  void onStart() override { queueRoots(); }

  bool room() const { return wdPath.size() < budget && (!kernelFull || Steady::now() >= kernelFullUntil); }

  void noRoom() {
    if (budgetLogged) return;
    budgetLogged = true;
    Diary::log("Поток событий: исчерпан лимит наблюдения inotify (" + std::to_string(wdPath.size()) +
               " папок). Остальные папки возьму под наблюдение, когда освободится место, и тогда же "
               "проверю, что в них изменилось.");
  }

  enum class Added { watched, noRoom, failed };

  Added addWatch(const std::string& path) {
    if (pathWd.find(path) == pathWd.end() && !room()) {
      noRoom();
      return Added::noRoom;
    }
    const int wd = inotify_add_watch(ifd, path.c_str(), kInotifyMask);
    if (wd < 0) {
      if (errno != ENOSPC) return Added::failed;
      kernelFull = true;
      kernelFullUntil = Steady::now() + kKernelLimitPause;
      noRoom();
      return Added::noRoom;
    }
    auto [it, inserted] = wdPath.emplace(wd, path);
    if (!inserted && it->second != path) {
      forgetPath(it->second, wd);
      it->second = path;
    }
    pathWd[path] = wd;
    watches = wdPath.size();
    return Added::watched;
  }

  void forgetPath(const std::string& path, int wd) {
    auto it = pathWd.find(path);
    if (it != pathWd.end() && it->second == wd) pathWd.erase(it);
  }

  // Watches went away: once some room is free again, the folders that found
  // none are looked at again. A round waits for a few free watches, so that
  // deletions one by one at the limit do not each start one.
  void roomFreed() {
    watches = wdPath.size();
    if (wanting.empty() || !room()) return;
    if (budget - wdPath.size() < std::clamp<size_t>(budget / 100, 1, 64)) return;
    for (const auto& p : wanting) walk.push_back({p, Kind::relist});
    wanting.clear();
  }

  int housekeeping(Steady::time_point now) override {
    if (!kernelFull) return -1;
    if (now < kernelFullUntil) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(kernelFullUntil - now).count();
      return static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX));
    }
    kernelFull = false;
    roomFreed();
    return -1;
  }

  bool isWalkRoot(const std::string& path) const {
    return std::find(walkRoots.begin(), walkRoots.end(), path) != walkRoots.end();
  }

  bool isSkippedMount(const std::string& path) const {
    return std::find(skipMounts.begin(), skipMounts.end(), path) != skipMounts.end();
  }

  void visit(Visit v) {
    if (isHidden(v.path)) return;
    if (!isWalkRoot(v.path) && isSkippedMount(v.path)) return;
    if (isLeftOut(v.path)) return;
    if (v.kind == Kind::relist && pathWd.find(v.path) == pathWd.end()) v.kind = Kind::catchUp;
    if (v.kind == Kind::relist) {
      // Still no room: nothing is listed, the folder waits for the next round.
      if (!room()) {
        wanting.insert(v.path);
        return;
      }
    } else {
      const Added added = addWatch(v.path);
      if (added == Added::noRoom) wanting.insert(isWalkRoot(v.path) ? v.path : parentOf(v.path));
      if (added != Added::watched) return;
    }
    // Changes made while it had no watch: reported as a whole, so that the
    // owner looks at the folder's listing again.
    if (v.kind == Kind::catchUp) report(v.path);
    const int dfd = open(v.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0) return;
    DIR* dir = fdopendir(dfd);
    if (!dir) {
      close(dfd);
      return;
    }
    const bool reportEntries = v.kind == Kind::fresh || v.kind == Kind::catchUp;
    while (dirent* e = readdir(dir)) {
      const std::string_view name(e->d_name);
      if (name == "." || name == "..") continue;
      bool isDir = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN) {
        struct stat st{};
        isDir = fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      std::string child = join(v.path, name);
      if (reportEntries) report(child);
      if (!isDir || isWalkRoot(child)) continue;
      // Folders that appeared after start, or that went unwatched, go
      // first: events in them are being missed until they have a watch.
      switch (v.kind) {
        case Kind::initial:
          walk.push_back({std::move(child), Kind::initial});
          break;
        case Kind::fresh:
          walk.push_front({std::move(child), Kind::fresh});
          break;
        case Kind::catchUp:
          walk.push_front({std::move(child), Kind::catchUp});
          break;
        case Kind::relist:
          if (pathWd.find(child) == pathWd.end()) walk.push_front({std::move(child), Kind::catchUp});
          break;
      }
    }
    closedir(dir);
  }

  void backgroundStep() override {
    for (int i = 0; i < 64 && !walk.empty(); ++i) {
      Visit v = std::move(walk.front());
      walk.pop_front();
      visit(std::move(v));
    }
  }

  void dropWatches(const std::vector<std::pair<std::string, int>>& gone) {
    for (const auto& [p, wd] : gone) {
      inotify_rm_watch(ifd, wd);
      wdPath.erase(wd);
      pathWd.erase(p);
    }
    roomFreed();
  }

  // A folder moved away: its watches would report under the old path.
  void unwatchSubtree(const std::string& path) {
    std::vector<std::pair<std::string, int>> gone;
    if (auto it = pathWd.find(path); it != pathWd.end()) gone.emplace_back(it->first, it->second);
    // Names such as "p-x" sort between "p" and "p/…": scan from "p/".
    const std::string below = join(path, "");
    for (auto it = pathWd.lower_bound(below); it != pathWd.end() && it->first.compare(0, below.size(), below) == 0; ++it)
      gone.emplace_back(it->first, it->second);
    dropWatches(gone);
  }

  // Folders now left out lose their watches; a walk from the roots watches
  // those no longer left out.
  void rescope() override {
    std::vector<std::pair<std::string, int>> gone;
    for (const auto& [p, wd] : pathWd)
      if (!isWalkRoot(p) && isLeftOut(p)) gone.emplace_back(p, wd);
    std::erase_if(wanting, [&](const std::string& p) { return isLeftOut(p); });
    dropWatches(gone);
    queueRoots();
  }

  void readEvents() override {
    const ssize_t n = read(ifd, buffer.data(), buffer.size());
    if (n <= 0) return;
    for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buffer.data() + off);
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      handle(*ev);
    }
  }

  void handle(const inotify_event& ev) {
    if (ev.mask & IN_Q_OVERFLOW) {
      reportOverflow();
      // Folders made during the lost stretch have no watch yet.
      walk.clear();
      queueRoots();
      return;
    }
    auto it = wdPath.find(ev.wd);
    if (it == wdPath.end()) return;
    if (ev.mask & IN_IGNORED) {
      forgetPath(it->second, ev.wd);
      wdPath.erase(it);
      roomFreed();
      return;
    }
    const std::string dir = it->second;
    const std::string_view name(ev.name, ev.len ? strnlen(ev.name, ev.len) : 0);
    if (name.empty()) {
      // Events on a watched folder itself are reported by its parent's
      // watch; only a root has no parent watch.
      if (isWalkRoot(dir) && std::find(roots.begin(), roots.end(), dir) != roots.end()) report(dir);
      return;
    }
    std::string path = join(dir, name);
    const bool isDir = ev.mask & IN_ISDIR;
    if (isDir && (ev.mask & IN_MOVED_FROM)) unwatchSubtree(path);
    if (isDir && (ev.mask & (IN_CREATE | IN_MOVED_TO)))
      walk.push_front({path, (ev.mask & IN_CREATE) ? Kind::fresh : Kind::initial});
    // A folder without a watch whose mode changed may have become readable:
    // it is watched now, and what it holds is reported.
    if (isDir && (ev.mask & IN_ATTRIB) && pathWd.find(path) == pathWd.end()) walk.push_front({path, Kind::catchUp});
    report(std::move(path));
  }
};

// ---- fanotify ------------------------------------------------------------

// Room for a file handle of any size.
struct HandleBuffer {
  alignas(file_handle) unsigned char bytes[sizeof(file_handle) + MAX_HANDLE_SZ] = {};
  file_handle* fh() { return reinterpret_cast<file_handle*>(bytes); }
};

constexpr uint64_t kFanotifyMask =
    FAN_CREATE | FAN_DELETE | FAN_MOVED_FROM | FAN_MOVED_TO | FAN_MODIFY | FAN_ATTRIB | FAN_ONDIR;

struct FanotifyStream final : EventStream::Impl {
  int ffd = -1;
  // One descriptor per marked file system, to open directory handles on.
  std::vector<std::pair<std::array<char, 8>, int>> mountFds;
  // Directory handle (file-system id, handle type, handle bytes) → path.
  std::unordered_map<std::string, std::string> dirCache;
  // Events whose folder could not be resolved because it was removed before
  // the event was read: kept by the folder's handle until the folder's own
  // removal names its path (children of a removed tree arrive first).
  struct Orphan {
    std::string name;
    std::string childKey;  // the entry's own handle when it is a folder
  };
  std::unordered_map<std::string, std::vector<Orphan>> orphans;
  size_t orphanCount = 0;
  Steady::time_point lastOrphan{};
  std::vector<char> buffer = std::vector<char>(256 * 1024);

  ~FanotifyStream() override {
    for (auto& m : mountFds) close(m.second);
    if (ffd >= 0) close(ffd);
  }
  const char* name() const override { return "fanotify"; }
  int fd() const override { return ffd; }

  static std::array<char, 8> fsidOf(int fd) {
    std::array<char, 8> id{};
    struct statfs sfs{};
    if (fstatfs(fd, &sfs) == 0) memcpy(id.data(), &sfs.f_fsid, 8);
    return id;
  }

  // Marks the file system holding `path`; keeps a descriptor to resolve its
  // handles. Fails without the needed privileges.
  bool mark(const std::string& path, std::string* why) {
    if (fanotify_mark(ffd, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, kFanotifyMask, AT_FDCWD, path.c_str()) != 0) {
      if (why) *why = strerror(errno);
      return false;
    }
    const int mfd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (mfd < 0) {
      if (why) *why = strerror(errno);
      return false;
    }
    const auto id = fsidOf(mfd);
    for (const auto& m : mountFds)
      if (m.first == id) {
        close(mfd);
        return true;
      }
    mountFds.emplace_back(id, mfd);
    return true;
  }

  // Whether directory handles on `path`'s file system can be opened.
  bool canResolve(const std::string& path, std::string* why) {
    HandleBuffer h;
    h.fh()->handle_bytes = MAX_HANDLE_SZ;
    int mountId = 0;
    if (name_to_handle_at(AT_FDCWD, path.c_str(), h.fh(), &mountId, 0) != 0) {
      *why = strerror(errno);
      return false;
    }
    const auto key = keyOf(fsidFor(path), *h.fh());
    std::string resolved;
    if (!openHandle(key, resolved)) {
      *why = strerror(errno ? errno : ESTALE);
      return false;
    }
    return true;
  }

  std::array<char, 8> fsidFor(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {};
    const auto id = fsidOf(fd);
    close(fd);
    return id;
  }

  static std::string keyOf(const std::array<char, 8>& fsid, const file_handle& fh) {
    std::string key(fsid.data(), 8);
    key.append(reinterpret_cast<const char*>(&fh.handle_type), sizeof fh.handle_type);
    key.append(reinterpret_cast<const char*>(fh.f_handle), fh.handle_bytes);
    return key;
  }

  bool openHandle(const std::string& key, std::string& out) {
    errno = 0;
    if (key.size() < 8 + sizeof(int) || key.size() - 8 - sizeof(int) > MAX_HANDLE_SZ) return false;
    int mfd = -1;
    for (const auto& m : mountFds)
      if (memcmp(m.first.data(), key.data(), 8) == 0) mfd = m.second;
    if (mfd < 0) return false;
    HandleBuffer h;
    file_handle* fh = h.fh();
    memcpy(&fh->handle_type, key.data() + 8, sizeof(int));
    fh->handle_bytes = static_cast<unsigned>(key.size() - 8 - sizeof(int));
    memcpy(fh->f_handle, key.data() + 8 + sizeof(int), fh->handle_bytes);
    const int fd = open_by_handle_at(mfd, fh, O_PATH | O_CLOEXEC);
    if (fd < 0) return false;
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char buf[PATH_MAX];
    const ssize_t n = readlink(link, buf, sizeof buf);
    // Checked after reading the link: a folder removed before that has no
    // links left, and its link text would carry a " (deleted)" mark.
    struct stat st{};
    const bool ok = n > 0 && n < static_cast<ssize_t>(sizeof buf) && buf[0] == '/' && fstat(fd, &st) == 0 &&
                    st.st_nlink > 0;
    if (ok) out.assign(buf, static_cast<size_t>(n));
    close(fd);
    return ok;
  }

  bool resolve(const std::string& key, std::string& out) {
    if (auto it = dirCache.find(key); it != dirCache.end()) {
      out = it->second;
      return true;
    }
    if (!openHandle(key, out)) return false;
    if (dirCache.size() >= 65536) dirCache.clear();
    dirCache.emplace(key, out);
    return true;
  }

  void adopt(const std::string& key, const std::string& path) {
    auto it = orphans.find(key);
    if (it == orphans.end()) return;
    std::vector<Orphan> list = std::move(it->second);
    orphans.erase(it);
    orphanCount -= std::min(orphanCount, list.size());
    for (const auto& o : list) {
      std::string p = join(path, o.name);
      if (!o.childKey.empty()) adopt(o.childKey, p);
      report(std::move(p));
    }
  }

  int housekeeping(Steady::time_point now) override {
    if (orphans.empty()) return -1;
    if (now - lastOrphan > std::chrono::seconds(2)) {
      orphans.clear();
      orphanCount = 0;
      return -1;
    }
    return 500;
  }

  void handle(uint64_t mask, const std::string& dirKey, std::string_view name, const std::string& childKey) {
    if (dirKey.empty()) return;
    const bool isDir = mask & FAN_ONDIR;
    const bool self = name.empty() || name == ".";
    std::string dir;
    if (!resolve(dirKey, dir)) {
      if (!self && orphanCount < 200000) {
        orphans[dirKey].push_back({std::string(name), (isDir && (mask & FAN_DELETE)) ? childKey : std::string()});
        ++orphanCount;
        lastOrphan = Steady::now();
      }
    } else {
      std::string path = self ? dir : join(dir, name);
      if (isDir && !childKey.empty() && (mask & FAN_DELETE)) adopt(childKey, path);
      report(std::move(path));
    }
    // Cached paths of a moved folder and everything below it are stale.
    if (isDir && (mask & (FAN_MOVED_FROM | FAN_MOVED_TO))) dirCache.clear();
  }

  // The kernel packs records back to back, so a record (and the handles in
  // it) may start at any 4-byte boundary while its header holds 8-byte
  // fields: every header is copied into an aligned local before it is read.
  void readEvents() override {
    const ssize_t n = read(ffd, buffer.data(), buffer.size());
    if (n <= 0) return;
    const char* const base = buffer.data();
    const size_t total = static_cast<size_t>(n);
    for (size_t at = 0; at + sizeof(fanotify_event_metadata) <= total;) {
      fanotify_event_metadata meta;
      memcpy(&meta, base + at, sizeof meta);
      if (meta.event_len < sizeof meta || meta.event_len > total - at) break;
      const char* rec = base + at;
      at += meta.event_len;
      if (meta.vers != FANOTIFY_METADATA_VERSION) continue;
      if (meta.fd >= 0) close(meta.fd);
      if (meta.mask & FAN_Q_OVERFLOW) {
        reportOverflow();
        continue;
      }
      std::string dirKey, childKey;
      std::string_view name;
      const char* p = rec + meta.metadata_len;
      const char* end = rec + meta.event_len;
      constexpr size_t fidHead = sizeof(fanotify_event_info_fid) + sizeof(file_handle);
      while (p + sizeof(fanotify_event_info_header) <= end) {
        fanotify_event_info_header hdr;
        memcpy(&hdr, p, sizeof hdr);
        if (hdr.len < fidHead || hdr.len > static_cast<size_t>(end - p)) break;
        const uint8_t type = hdr.info_type;
        if (type == FAN_EVENT_INFO_TYPE_FID || type == FAN_EVENT_INFO_TYPE_DFID ||
            type == FAN_EVENT_INFO_TYPE_DFID_NAME) {
          fanotify_event_info_fid info;
          memcpy(&info, p, sizeof info);
          const char* fhAt = p + sizeof(fanotify_event_info_fid);
          HandleBuffer h;
          memcpy(h.fh(), fhAt, sizeof(file_handle));
          file_handle* fh = h.fh();
          if (fh->handle_bytes > MAX_HANDLE_SZ || fh->handle_bytes > hdr.len - fidHead) break;
          memcpy(fh->f_handle, fhAt + sizeof(file_handle), fh->handle_bytes);
          const char* bytesEnd = fhAt + sizeof(file_handle) + fh->handle_bytes;
          std::array<char, 8> fsid;
          memcpy(fsid.data(), &info.fsid, 8);
          std::string key = keyOf(fsid, *fh);
          if (type == FAN_EVENT_INFO_TYPE_FID) {
            childKey = std::move(key);
          } else {
            dirKey = std::move(key);
            if (type == FAN_EVENT_INFO_TYPE_DFID_NAME)
              name = std::string_view(bytesEnd, strnlen(bytesEnd, static_cast<size_t>(p + hdr.len - bytesEnd)));
          }
        }
        p += hdr.len;
      }
      handle(meta.mask, dirKey, name, childKey);
    }
  }
};

std::unique_ptr<FanotifyStream> makeFanotify(const std::vector<std::string>& roots, std::string* why) {
  auto s = std::make_unique<FanotifyStream>();
  const unsigned base = FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK | FAN_REPORT_DFID_NAME | FAN_UNLIMITED_QUEUE;
  // With the entries' own handles a removed folder can still be named when
  // the events of its children are read after it is gone.
  s->ffd = fanotify_init(base | FAN_REPORT_FID | FAN_REPORT_TARGET_FID, O_RDONLY | O_CLOEXEC | O_LARGEFILE);
  if (s->ffd < 0) s->ffd = fanotify_init(base, O_RDONLY | O_CLOEXEC | O_LARGEFILE);
  if (s->ffd < 0) {
    *why = strerror(errno);
    return nullptr;
  }
  const auto mounts = Mounts::read();
  for (const auto& r : roots) {
    if (!s->mark(r, why) || !s->canResolve(r, why)) return nullptr;
    for (const auto& m : localMountsBelow(mounts, r)) s->mark(m, nullptr);  // a volume that refuses stays unwatched
  }
  return s;
}

}  // namespace

EventStream::EventId EventStream::currentEventId() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const EventId id = static_cast<EventId>(ts.tv_sec) * 1000000000ull + static_cast<EventId>(ts.tv_nsec);
  return id == sinceNow ? id - 1 : id;
}

std::unique_ptr<EventStream> EventStream::create(std::vector<std::string> roots, EventId /*since*/, SerialQueue& queue,
                                                 PathsCallback onPaths, OverflowCallback onOverflow, Options options) {
  // Nothing can be replayed here: `since` is accepted and every stream starts
  // from now.
  std::vector<std::string> usable;
  for (auto& r : roots) {
    if (r.empty() || r[0] != '/') continue;
    r = withoutTrailingSlashes(std::move(r));
    if (std::find(usable.begin(), usable.end(), r) == usable.end()) usable.push_back(std::move(r));
  }
  if (usable.empty()) return nullptr;

  Backend backend = options.backend;
  if (backend == Backend::automatic) {
    const char* env = std::getenv("VNT_STREAM");
    if (env && std::string_view(env) == "inotify") backend = Backend::inotify;
    if (env && std::string_view(env) == "fanotify") backend = Backend::fanotify;
  }

  std::unique_ptr<Impl> impl;
  if (backend != Backend::inotify) {
    // fanotify reports resolved paths: filter against resolved roots.
    std::vector<std::string> real;
    for (const auto& r : usable) real.push_back(realPath(r));
    std::string why;
    auto fan = makeFanotify(real, &why);
    if (fan) {
      fan->roots = std::move(real);
      impl = std::move(fan);
    } else if (backend == Backend::fanotify) {
      return nullptr;
    } else {
      Diary::log("Поток событий: fanotify недоступен (" + why + "), работаю через inotify");
    }
  }
  if (!impl) {
    auto ino = std::make_unique<InotifyStream>();
    ino->ifd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (ino->ifd < 0) return nullptr;
    ino->budget = options.watchBudget ? options.watchBudget : defaultWatchBudget();
    ino->roots = usable;
    ino->prepare();
    impl = std::move(ino);
  }

  impl->stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  impl->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->stopFd < 0 || impl->wakeFd < 0) return nullptr;
  const std::string support = withoutTrailingSlashes(supportDir());
  impl->hidden.push_back(support);
  if (const std::string real = realPath(support); real != support) impl->hidden.push_back(real);
  impl->queue = &queue;
  impl->sink->onPaths = std::move(onPaths);
  impl->sink->onOverflow = std::move(onOverflow);
  impl->options = options;
  return std::unique_ptr<EventStream>(new EventStream(std::move(impl)));
}

std::unique_ptr<EventStream> EventStream::create(std::vector<std::string> roots, EventId since, SerialQueue& queue,
                                                 PathsCallback onPaths, OverflowCallback onOverflow) {
  return create(std::move(roots), since, queue, std::move(onPaths), std::move(onOverflow), Options());
}

EventStream::EventStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

EventStream::~EventStream() { stop(); }

bool EventStream::start() {
  if (impl_->started || impl_->stopped) return false;
  impl_->started = true;
  Impl* raw = impl_.get();
  impl_->thread = std::thread([raw] { raw->loop(); });
  return true;
}

void EventStream::stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  if (impl_->thread.joinable()) {
    const uint64_t one = 1;
    while (write(impl_->stopFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    impl_->thread.join();
  }
  Sink& sink = *impl_->sink;
  if (impl_->queue->isCurrent()) {
    // Inside a callback of this queue: nothing else can run one now.
    sink.alive = false;
  } else {
    std::lock_guard lk(sink.mu);
    sink.alive = false;
  }
}

void EventStream::rescope() {
  impl_->rescopeDue = true;
  const uint64_t one = 1;
  while (write(impl_->wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

const char* EventStream::backendName() const { return impl_->name(); }

void EventStream::holdReadingForTesting(bool hold) { impl_->hold = hold; }

size_t EventStream::watchCountForTesting() const { return impl_->watches; }

bool EventStream::walkingForTesting() const { return impl_->walking; }

}  // namespace platform
