// The query engine: word search over the lowercased-names buffer, filter
// scan, pattern scan, letter-subsequence fallback and the per-entry tests.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

#include "index/Bytes.h"
#include "index/Diary.h"
#include "index/FileIndex.h"
#include "index/GlobMatcher.h"
#include "index/NeedleScan.h"
#include "index/QueryFilter.h"
#include "index/TagIndex.h"
#include "platform/Queues.h"
#include "platform/Text.h"

namespace {

// The lowercased extension of an entry as filters see it: the bytes after the
// last dot that is not the first byte. A view into lowers when the bytes are
// valid UTF-8, else the repaired text in scratch.
std::string_view extensionOf(const FileIndex& ix, int32_t i, std::string& scratch) {
  const std::string_view low = ix.rawLower(i);
  for (size_t k = low.size(); k-- > 1;) {
    if (low[k] != '.') continue;
    const std::string_view ext = low.substr(k + 1);
    if (platform::isValidUtf8(ext)) return ext;
    scratch = platform::repairUtf8(ext);
    return scratch;
  }
  return {};
}

bool underPrefix(std::string_view path, std::string_view prefix) {
  if (prefix.ends_with('/')) return path.starts_with(prefix);  // "/" and "/home/" alike
  if (path == prefix) return true;
  return path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '/';
}

// Name conditions of the word search and the pattern scan: every expression
// and every glob.
struct PatternTests {
  const std::vector<Regex>& regexes;
  std::vector<GlobMatcher> globs;

  explicit PatternTests(const QueryFilter& f) : regexes(f.regexes) {
    globs.reserve(f.globs.size());
    for (const auto& g : f.globs) globs.emplace_back(g);
  }
  bool empty() const { return regexes.empty() && globs.empty(); }
  bool pass(const FileIndex& ix, int32_t i) const {
    const std::string_view name = ix.rawName(i);
    for (const auto& re : regexes)
      if (!re.matchesName(name)) return false;
    for (const auto& g : globs)
      if (!g.matchesName(name, ix.rawLower(i))) return false;
    return true;
  }
};

bool inRange(const FileIndex& ix, int32_t i, const std::string& term) {
  const size_t off = ix.nameOff[i];
  return Bytes::find(std::string_view(ix.lowers.data(), ix.lowers.size()), off, off + ix.nameLen[i], term)
      .has_value();
}

// A set of entry numbers as one bit each.
class EntrySet {
 public:
  explicit EntrySet(size_t n) : bits_(n / 64 + 1, 0) {}
  // Adds i; false when it was already there.
  bool insert(int32_t i) {
    uint64_t& w = bits_[static_cast<size_t>(i) >> 6];
    const uint64_t m = uint64_t{1} << (i & 63);
    if (w & m) return false;
    w |= m;
    return true;
  }

 private:
  std::vector<uint64_t> bits_;
};

std::vector<Hit> filterScan(const FileIndex& ix, const QueryFilter& f, int limit) {
  const size_t cap = std::max<size_t>(20'000, 20 * static_cast<size_t>(limit));
  std::vector<Hit> hits;
  const size_t n = ix.count();
  for (size_t k = 0; k < n && hits.size() < cap; ++k) {
    const auto i = static_cast<int32_t>(k);
    if (ix.isDead(i) || !ix.matchesMeta(f, i, false)) continue;
    hits.push_back({i, ix.mtimes[k], 0, ix.nameLen[k]});
  }
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.nameLen < b.nameLen;
  });
  if (hits.size() > static_cast<size_t>(limit)) hits.resize(static_cast<size_t>(limit));
  return hits;
}

std::vector<Hit> wordSearch(const FileIndex& ix, const QueryFilter& f, int limit) {
  const auto& first = f.andTerms.front();
  std::vector<const std::string*> sorted;
  for (const auto& t : first) sorted.push_back(&t);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const std::string* a, const std::string* b) { return a->size() > b->size(); });
  const size_t cap = std::max<size_t>(60'000, 100 * static_cast<size_t>(limit));

  std::vector<Occurrence> candidates;
  if (sorted.size() == 1) {
    // One term: occurrences come in entry order, so repeats are neighbours.
    for (const auto& o : ix.findHits(*sorted[0], static_cast<int>(cap))) {
      if (!candidates.empty() && candidates.back().idx == o.idx) continue;
      candidates.push_back(o);
      if (candidates.size() >= cap) break;
    }
  } else {
    EntrySet seen(ix.count());
    for (const auto* alt : sorted) {
      for (const auto& o : ix.findHits(*alt, static_cast<int>(cap))) {
        if (!seen.insert(o.idx)) continue;
        candidates.push_back(o);
        if (candidates.size() >= cap) break;
      }
      if (candidates.size() >= cap) break;
    }
  }
  if (candidates.empty()) return {};

  const PatternTests patterns(f);
  const auto anyIn = [&](int32_t i, const std::vector<std::string>& group) {
    for (const auto& t : group)
      if (inRange(ix, i, t)) return true;
    return false;
  };
  const int32_t L = static_cast<int32_t>(sorted.front()->size());
  const bool multi = f.andTerms.size() >= 2;
  std::vector<Hit> hits;
  for (const auto& c : candidates) {
    const int32_t i = c.idx;
    if (ix.isDead(i)) continue;
    bool ok = true;
    for (const auto& group : f.andTerms) {
      if (!anyIn(i, group)) {
        ok = false;
        break;
      }
    }
    if (!ok) continue;
    for (const auto& t : f.excludeTerms) {
      if (inRange(ix, i, t)) {
        ok = false;
        break;
      }
    }
    if (!ok || !ix.matchesMeta(f, i, false)) continue;
    if (!patterns.empty() && !patterns.pass(ix, i)) continue;
    const int32_t n = ix.nameLen[static_cast<size_t>(i)];
    const int32_t s = c.start;
    int32_t score = s == 0 ? (n == L ? 60'000 : 40'000 - n) : 20'000 - 2 * n - 3 * s;
    if (ix.isDir(i)) score -= 50;
    if (multi) score += 500;
    hits.push_back({i, score, s, n});
  }
  // A total order (entries are unique), so sorting only the kept head gives
  // the same list as sorting everything.
  const auto before = [](const Hit& a, const Hit& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.nameLen != b.nameLen) return a.nameLen < b.nameLen;
    return a.idx < b.idx;
  };
  const size_t keep = std::min(hits.size(), static_cast<size_t>(limit));
  std::partial_sort(hits.begin(), hits.begin() + static_cast<ptrdiff_t>(keep), hits.end(), before);
  hits.resize(keep);
  return hits;
}

}  // namespace

std::vector<Hit> FileIndex::search(const QueryFilter& filter, int limit) const {
  if (limit <= 0) return {};
  try {
    if (filter.andTerms.empty()) {
      if (!filter.regexes.empty() || !filter.globs.empty()) return searchPatterns(filter, limit);
      return filterScan(*this, filter, limit);
    }
    return wordSearch(*this, filter, limit);
  } catch (const std::exception& e) {
    // Only allocation can fail; a search that cannot finish finds nothing.
    Diary::log(std::string("поиск не выполнен: ") + e.what());
    return {};
  }
}

std::vector<Hit> FileIndex::searchPatterns(const QueryFilter& filter, int limit) const {
  if (limit <= 0) return {};
  using Clock = std::chrono::steady_clock;
  const size_t cap = std::max<size_t>(2'000, 4 * static_cast<size_t>(limit));
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(patternScanSeconds));
  const PatternTests patterns(filter);
  std::vector<Hit> hits;
  uint64_t visited = 0;
  const size_t n = count();
  for (size_t k = 0; k < n; ++k) {
    const auto i = static_cast<int32_t>(k);
    if (isDead(i)) continue;
    ++visited;
    if (visited % 5'000 == 0 && Clock::now() > deadline) {
      Diary::log("поиск по шаблону остановлен по времени: просмотрено " + std::to_string(visited) + " записей");
      break;
    }
    if (!patterns.pass(*this, i) || !matchesMeta(filter, i, false)) continue;
    hits.push_back({i, 30'000 - nameLen[k], 0, nameLen[k]});
    if (hits.size() >= cap) break;
  }
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.score > b.score; });
  if (hits.size() > static_cast<size_t>(limit)) hits.resize(static_cast<size_t>(limit));
  return hits;
}

std::vector<Hit> FileIndex::searchSubsequence(std::string_view needle, int limit) const {
  if (needle.size() <= 2 || limit <= 0) return {};
  const size_t cap = 20 * static_cast<size_t>(limit);
  const char* low = lowers.data();
  const uint16_t* lens = nameLen.data();
  const uint32_t* offs = nameOff.data();
  const uint8_t* fl = flags.data();
  const size_t n = count();
  // The fallback runs over every name when little matches, so it runs in
  // ranges side by side; joining the ranges in order keeps the first cap
  // matches in index order, as a single pass would.
  const size_t chunks = std::min<size_t>(64, n / 65536 + 1);
  std::vector<std::vector<Hit>> parts(chunks);
  platform::parallelFor(chunks, [&](size_t c) {
    const size_t from = n * c / chunks, to = n * (c + 1) / chunks;
    auto& out = parts[c];
    for (size_t k = from; k < to && out.size() < cap; ++k) {
      const uint16_t len = lens[k];
      if (len == 0 || (fl[k] & flagDead)) continue;
      const char* name = low + offs[k];
      const char* end = name + len;
      const char* at = static_cast<const char*>(std::memchr(name, needle[0], len));
      if (!at) continue;
      const auto first = static_cast<int32_t>(at - name);
      size_t matched = 1;
      for (++at; matched < needle.size() && at < end; ++matched, ++at) {
        at = static_cast<const char*>(std::memchr(at, needle[matched], static_cast<size_t>(end - at)));
        if (!at) break;
      }
      if (matched < needle.size()) continue;
      out.push_back({static_cast<int32_t>(k), 30'000 - 2 * len - 2 * first, first, len});
    }
  });
  std::vector<Hit> hits;
  for (auto& part : parts) {
    for (const Hit& h : part) {
      if (hits.size() >= cap) break;
      hits.push_back(h);
    }
  }
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.score > b.score; });
  if (hits.size() > static_cast<size_t>(limit)) hits.resize(static_cast<size_t>(limit));
  return hits;
}

bool FileIndex::matchesMeta(const QueryFilter& f, int32_t i, bool ignoreTags) const {
  const auto k = static_cast<size_t>(i);
  if (f.hiddenOnly && ((flags[k] & flagHidden) != 0) != *f.hiddenOnly) return false;
  if (!f.kinds.empty() || !f.excludedKinds.empty()) {
    const FileKind kd = kind(i);
    if (!f.kinds.empty() && !f.kinds.contains(kd)) return false;
    if (f.excludedKinds.contains(kd)) return false;
  }
  if (!f.extensions.empty() || !f.excludedExtensions.empty()) {
    std::string scratch;
    const std::string_view ext = extensionOf(*this, i, scratch);
    if (!f.extensions.empty() && (ext.empty() || !f.extensions.contains(ext))) return false;
    if (f.excludedExtensions.contains(ext)) return false;
  }
  const int64_t sz = sizes[k];
  if (f.size.min && sz < *f.size.min) return false;
  if (f.size.max && sz > *f.size.max) return false;
  const int64_t mt = mtimes[k];
  if (f.modified.from && mt < *f.modified.from) return false;
  if (f.modified.to && mt > *f.modified.to) return false;
  if (!f.pathFragments.empty() || !f.pathPrefixes.empty()) {
    const std::string full = path(i);
    if (!f.pathFragments.empty()) {
      const std::string low = platform::lowercaseFull(full);
      const bool any = std::any_of(f.pathFragments.begin(), f.pathFragments.end(),
                                   [&](const std::string& frag) { return low.find(frag) != std::string::npos; });
      if (!any) return false;
    }
    if (!f.pathPrefixes.empty()) {
      const bool any = std::any_of(f.pathPrefixes.begin(), f.pathPrefixes.end(),
                                   [&](const std::string& p) { return underPrefix(full, p); });
      if (!any) return false;
    }
  }
  if (!ignoreTags && !f.tags.empty()) return TagIndex::shared().matches(i, f.tags, this);
  return true;
}

std::vector<Occurrence> FileIndex::findHits(std::string_view needle, int cap) const {
  if (needle.empty() || cap <= 0) return {};
  const size_t T = lowers.size();
  const size_t N = needle.size();
  const size_t P = static_cast<size_t>(std::max(1, platform::activeProcessorCount()));
  const size_t W = std::min<size_t>(8, std::max<size_t>(1, P - 1));
  const size_t S = std::max(T / W + 1, N + 1);
  const size_t C = T / S + 1;
  const size_t perChunk = static_cast<size_t>(cap);

  std::vector<std::vector<Occurrence>> slots(C);
  std::mutex slotLock;
  std::atomic<bool> stop{false};
  const char* base = lowers.data();
  const uint32_t* offs = nameOff.data();
  const uint16_t* lens = nameLen.data();
  const size_t n = count();

  platform::parallelFor(C, [&](size_t k) {
    if (stop.load(std::memory_order_relaxed)) return;
    const size_t begin = k * S;
    const size_t end = std::min(begin + S + N - 1, T);
    std::vector<Occurrence> list;
    size_t lo = 0;  // occurrences ascend, so the entry search narrows as we go
    NeedleScan::forEach(base + begin, end - begin, needle.data(), N, [&](size_t rel) {
      const size_t p = begin + rel;
      // Gallop forward from the last entry found: the next occurrence is
      // usually a few names on, so this touches a handful of offsets instead
      // of a binary search over the whole column.
      size_t hi = lo + 1, step = 1;
      while (hi < n && offs[hi] <= p) {
        lo = hi;
        hi += step;
        step <<= 1;
      }
      const uint32_t* it = std::upper_bound(offs + lo, offs + std::min(hi, n), static_cast<uint32_t>(p));
      if (it != offs) {
        const size_t e = static_cast<size_t>(it - offs) - 1;
        lo = e;
        const size_t off = offs[e];
        if (p - off + N <= lens[e]) list.push_back({static_cast<int32_t>(e), static_cast<int32_t>(p - off)});
      }
      return list.size() < perChunk;
    });
    std::lock_guard lk(slotLock);
    if (list.size() >= perChunk) stop.store(true, std::memory_order_relaxed);
    slots[k] = std::move(list);
  });

  size_t total = 0;
  for (const auto& s : slots) total += s.size();
  std::vector<Occurrence> out;
  out.reserve(total);
  for (const auto& s : slots) out.insert(out.end(), s.begin(), s.end());
  return out;
}

bool FileIndex::globMatches(std::string_view pattern, std::string_view text) {
  return GlobMatcher(pattern, /*lowercase=*/false).matches(text);
}
