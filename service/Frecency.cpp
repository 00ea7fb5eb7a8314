#include "service/Frecency.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/Defaults.h"

namespace Frecency {
namespace {

const std::string kRecentKey = "recentOpened";
const std::string kCountsKey = "openedPaths";

// Lets the per-hit lookup take a string_view without building a string.
struct PathHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
};
using CountMap = std::unordered_map<std::string, int64_t, PathHash, std::equal_to<>>;

std::atomic<platform::Defaults*> gStore{nullptr};

// The counts in memory and whether they were read from the store yet.
std::mutex& lock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
CountMap& cache() {
  static CountMap* c = new CountMap;
  return *c;
}
bool gLoaded = false;

platform::Defaults& store() {
  platform::Defaults* s = gStore.load(std::memory_order_acquire);
  return s ? *s : platform::Defaults::shared();
}

// The stored recent list; a list holding anything but texts reads as empty.
std::vector<std::string> readRecent() {
  std::vector<std::string> out;
  auto arr = store().array(kRecentKey);
  if (!arr) return out;
  out.reserve(arr->size());
  for (const auto& v : *arr) {
    if (!v.is_string()) return {};
    out.push_back(v.get<std::string>());
  }
  return out;
}

// Fills the cache from the store once; call with the lock held. A table with
// any value that is not an integer counts as no table at all.
void loadIfNeeded() {
  if (gLoaded) return;
  gLoaded = true;
  CountMap& c = cache();
  c.clear();
  auto dict = store().dictionary(kCountsKey);
  if (!dict) return;
  CountMap loaded;
  loaded.reserve(dict->size());
  for (auto it = dict->begin(); it != dict->end(); ++it) {
    const auto& v = it.value();
    // Integers beyond the signed 64-bit range are no counts we could have written.
    if (!v.is_number_integer() ||
        (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())))
      return;
    loaded.emplace(it.key(), v.get<int64_t>());
  }
  c = std::move(loaded);
}

}  // namespace

int32_t boost(std::string_view path) {
  std::lock_guard lk(lock());
  loadIfNeeded();
  const CountMap& c = cache();
  auto it = c.find(path);
  // A hand-edited negative count lifts nothing rather than pushing a hit down.
  if (it == c.end() || it->second <= 0) return 0;
  return static_cast<int32_t>(400 * std::min<int64_t>(it->second, 50));
}

namespace {

// Counts one open in memory; call with the lock held and the counts loaded.
// Above the cap the highest counts stay. Among equal counts the path just
// opened stays first, so a new path can enter a full table of single opens;
// the rest go in path order, so the trim does not depend on the hash table.
void countOpen(CountMap& c, const std::string& path) {
  int64_t& n = c[path];
  if (n < std::numeric_limits<int64_t>::max()) ++n;
  if (c.size() <= maxCounts) return;
  const auto worse = [&path](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second < b.second;
    const bool aJust = a.first == path, bJust = b.first == path;
    if (aJust != bJust) return bJust;
    return a.first > b.first;
  };
  if (c.size() == maxCounts + 1) {
    // One over: drop the single last entry, without sorting the table.
    auto last = c.begin();
    for (auto it = std::next(c.begin()); it != c.end(); ++it)
      if (worse(*it, *last)) last = it;
    c.erase(last);
    return;
  }
  std::vector<std::pair<std::string, int64_t>> entries(std::make_move_iterator(c.begin()),
                                                       std::make_move_iterator(c.end()));
  std::sort(entries.begin(), entries.end(), [&worse](const auto& a, const auto& b) { return worse(b, a); });
  entries.resize(maxCounts);
  c.clear();
  c.reserve(entries.size());
  for (auto& e : entries) c.emplace(std::move(e.first), e.second);
}

}  // namespace

void registerOpen(const std::string& path) { registerOpens({path}); }

void registerOpens(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  // The recent list after the opens: the paths by their last open, newest
  // first, then the older entries.
  std::vector<std::string> recent;
  std::unordered_set<std::string_view> seen;
  for (auto it = paths.rbegin(); it != paths.rend() && recent.size() < maxRecent; ++it)
    if (seen.insert(*it).second) recent.push_back(*it);
  for (auto& p : readRecent()) {
    if (recent.size() >= maxRecent) break;
    if (!seen.contains(p)) recent.push_back(std::move(p));
  }
  store().set(kRecentKey, nlohmann::json(recent));

  std::lock_guard lk(lock());
  loadIfNeeded();
  CountMap& c = cache();
  for (const auto& p : paths) countOpen(c, p);
  nlohmann::json table = nlohmann::json::object();
  for (const auto& [p, count] : c) table[p] = count;
  store().set(kCountsKey, std::move(table));
}

std::vector<std::string> recentPaths() { return readRecent(); }

void clear() {
  store().remove(kRecentKey);
  std::lock_guard lk(lock());
  cache().clear();
  store().remove(kCountsKey);
}

void setStoreForTesting(platform::Defaults* s) {
  std::lock_guard lk(lock());
  gStore.store(s, std::memory_order_release);
  cache().clear();
  gLoaded = false;
}

}  // namespace Frecency
