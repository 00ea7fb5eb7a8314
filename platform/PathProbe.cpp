#include "platform/PathProbe.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/Mounts.h"
#include "platform/Queues.h"

namespace platform::PathProbe {

namespace {

// The network mounts and local paths with a look that has not come back.
// Never freed: a look may outlive everything else.
struct Gate {
  std::mutex mu;
  std::set<std::string> running;
};
Gate& gate() {
  static Gate* g = new Gate;
  return *g;
}

bool holds(const std::string& mount, const std::string& path) {
  if (mount == "/") return !path.empty() && path.front() == '/';
  return path.compare(0, mount.size(), mount) == 0 && (path.size() == mount.size() || path[mount.size()] == '/');
}

std::optional<std::string> networkMountIn(const std::vector<MountEntry>& table, const std::string& path) {
  const MountEntry* best = nullptr;
  for (const MountEntry& m : table)
    if (holds(m.mountPoint, path) && (!best || m.mountPoint.size() > best->mountPoint.size())) best = &m;
  // The automounter's mount point mounts a share when a path below it is
  // first touched.
  if (best && (Mounts::isNetwork(best->fsType) || best->fsType == "autofs")) return best->mountPoint;
  return std::nullopt;
}

}  // namespace

namespace {
std::mutex gSeamsMu;
Seams& seams() {
  static Seams s;
  return s;
}
Seams currentSeams() {
  std::lock_guard lk(gSeamsMu);
  return seams();
}
}  // namespace

void setSeamsForTesting(Seams s) {
  std::lock_guard lk(gSeamsMu);
  seams() = std::move(s);
}

std::optional<std::string> networkMountOf(const std::string& path) { return networkMountIn(Mounts::read(), path); }

std::vector<bool> lookAll(const std::vector<std::string>& paths, double seconds,
                          std::function<void(size_t index)> look) {
  std::vector<bool> out(paths.size(), false);
  if (paths.empty()) return out;
  const Seams s = currentSeams();

  // A group per network mount ("" for the local paths), and what stands in
  // the gate for each path: its network mount, or the path itself. The
  // table is read once for the whole list.
  std::vector<std::optional<std::string>> network(paths.size());
  if (s.networkMountOf) {
    for (size_t i = 0; i < paths.size(); ++i) network[i] = s.networkMountOf(paths[i]);
  } else {
    const std::vector<MountEntry> table = Mounts::read();
    for (size_t i = 0; i < paths.size(); ++i) network[i] = networkMountIn(table, paths[i]);
  }
  struct Group {
    std::vector<size_t> indexes;
    std::vector<std::string> keys;  // one per index
  };
  std::map<std::string, Group> groups;
  {
    std::lock_guard lk(gate().mu);
    for (size_t i = 0; i < paths.size(); ++i) {
      const std::string key = network[i] ? "mount:" + *network[i] : "path:" + paths[i];
      // A look there that never came back: nothing more is asked of that
      // place until it does.
      if (gate().running.count(key)) continue;
      Group& g = groups[network[i].value_or(std::string())];
      g.indexes.push_back(i);
      g.keys.push_back(key);
    }
  }

  struct Wait {
    std::mutex mu;
    std::condition_variable cv;
    size_t pending = 0;
    bool abandoned = false;
    std::vector<char> done;
  };
  auto wait = std::make_shared<Wait>();
  wait->done.assign(paths.size(), 0);
  wait->pending = groups.size();
  auto shared = std::make_shared<const std::vector<std::string>>(paths);
  auto job = std::make_shared<const std::function<void(size_t)>>(std::move(look));
  auto before = std::make_shared<const std::function<void(const std::string&)>>(s.beforeLook);

  for (auto& [name, group] : groups) {
    runOnOwnThread(Priority::userInitiated, [wait, shared, job, before, g = std::move(group)] {
      for (size_t n = 0; n < g.indexes.size(); ++n) {
        {
          // The caller gave up: the rest is nobody's business.
          std::unique_lock lk(wait->mu);
          if (wait->abandoned) {
            lk.unlock();
            // A network mount that answered its last look is free again.
            if (n > 0 && g.keys[n - 1] == g.keys[n]) {
              std::lock_guard gk(gate().mu);
              gate().running.erase(g.keys[n]);
            }
            break;
          }
        }
        // A place stands in the gate while a look at it runs (a network
        // mount from its first path to its last).
        const std::string& key = g.keys[n];
        if (n == 0 || key != g.keys[n - 1]) {
          std::lock_guard lk(gate().mu);
          gate().running.insert(key);
        }
        const size_t i = g.indexes[n];
        if (*before) (*before)((*shared)[i]);
        (*job)(i);
        {
          std::lock_guard lk(wait->mu);
          wait->done[i] = 1;
        }
        if (n + 1 == g.indexes.size() || g.keys[n + 1] != key) {
          std::lock_guard lk(gate().mu);
          gate().running.erase(key);
        }
      }
      std::lock_guard lk(wait->mu);
      --wait->pending;
      wait->cv.notify_all();
    });
  }

  std::unique_lock lk(wait->mu);
  wait->cv.wait_for(lk, std::chrono::duration<double>(std::max(0.0, seconds)), [&] { return wait->pending == 0; });
  wait->abandoned = true;
  for (size_t i = 0; i < paths.size(); ++i) out[i] = wait->done[i] != 0;
  return out;
}

std::vector<std::optional<struct stat>> statAll(const std::vector<std::string>& paths, double seconds,
                                                bool followLinks) {
  // Written by the looks, read here only for the paths that came back.
  auto found = std::make_shared<std::vector<std::optional<struct stat>>>(paths.size());
  auto shared = std::make_shared<const std::vector<std::string>>(paths);
  const std::vector<bool> answered = lookAll(paths, seconds, [found, shared, followLinks](size_t i) {
    struct stat st {};
    const std::string& p = (*shared)[i];
    if ((followLinks ? ::stat(p.c_str(), &st) : ::lstat(p.c_str(), &st)) == 0) (*found)[i] = st;
  });
  std::vector<std::optional<struct stat>> out(paths.size());
  for (size_t i = 0; i < paths.size(); ++i)
    if (answered[i]) out[i] = (*found)[i];
  return out;
}

std::optional<struct stat> stat(const std::string& path, double seconds, bool followLinks) {
  return statAll({path}, seconds, followLinks).front();
}

}  // namespace platform::PathProbe
