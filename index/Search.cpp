// The query engine: word search over the lowercased-names buffer, filter
// scan, pattern scan, letter-subsequence fallback and the per-entry tests.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include "index/Bytes.h"
#include "index/FileIndex.h"
#include "index/GlobMatcher.h"
#include "index/MetaMatcher.h"
#include "index/NameConditions.h"
#include "index/NeedleScan.h"
#include "index/QueryFilter.h"
#include "index/RangeScan.h"
#include "index/SearchBudget.h"
#include "platform/Diary.h"
#include "platform/Queues.h"

namespace {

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

std::vector<Hit> filterScan(const FileIndex& ix, const QueryFilter& f, int limit, SearchBudget& budget) {
  const size_t cap = std::max<size_t>(20'000, 20 * static_cast<size_t>(limit));
  auto hits = RangeScan::collect<Hit>(ix.count(), cap, [&] {
    return [&ix, &f, &budget, meter = std::make_shared<BudgetMeter>(&budget),
            meta = std::shared_ptr<MetaMatcher>()](size_t from, size_t to, std::vector<Hit>& out, size_t room) mutable {
      if (!meta) meta = std::make_shared<MetaMatcher>(ix, f, false, meter.get());
      for (size_t k = from; k < to && out.size() < room; ++k) {
        if (meter->spend()) return false;
        const auto i = static_cast<int32_t>(k);
        if (ix.isDead(i) || !(*meta)(i)) continue;
        out.push_back({i, ix.mtimes[k], 0, ix.nameLen[k]});
      }
      return true;
    };
  });
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.nameLen < b.nameLen;
  });
  if (hits.size() > static_cast<size_t>(limit)) hits.resize(static_cast<size_t>(limit));
  return hits;
}

std::vector<Hit> wordSearch(const FileIndex& ix, const QueryFilter& f, int limit, SearchBudget& budget,
                            HitMemo* memo) {
  const NameConditions names(f);
  const auto& sorted = names.firstGroup();
  // In 64 bits: a limit of tens of millions must not wrap the cap around.
  const int64_t cap = std::max<int64_t>(60'000, int64_t{100} * limit);
  const auto full = [&](const std::vector<Occurrence>& c) { return static_cast<int64_t>(c.size()) >= cap; };

  // Chunks of occurrences are worked out only while candidates are missing.
  std::vector<Occurrence> candidates;
  if (sorted.size() == 1) {
    // One term: occurrences come in entry order, so repeats are neighbours.
    ix.forEachHitChunk(*sorted[0], cap, &budget, memo, [&](std::span<const Occurrence> chunk) {
      for (const auto& o : chunk) {
        if (!candidates.empty() && candidates.back().idx == o.idx) continue;
        candidates.push_back(o);
        if (full(candidates)) return false;
      }
      return true;
    });
  } else {
    EntrySet seen(ix.count());
    for (const auto* alt : sorted) {
      if (budget.stopped()) break;
      ix.forEachHitChunk(*alt, cap, &budget, memo, [&](std::span<const Occurrence> chunk) {
        for (const auto& o : chunk) {
          if (!seen.insert(o.idx)) continue;
          candidates.push_back(o);
          if (full(candidates)) return false;
        }
        return true;
      });
      if (full(candidates)) break;
    }
  }
  if (candidates.empty()) return {};

  const int termUnits = names.wordUnits();
  const int32_t L = static_cast<int32_t>(sorted.front()->size());
  const bool multi = f.andTerms.size() >= 2;
  // The candidates are tested in blocks side by side (each name is read at
  // a place of its own in memory, so one thread would mostly wait) and the
  // blocks joined in order: the same hits as one pass.
  constexpr size_t kCandidateBlock = 2048;
  auto hits = RangeScan::collect<Hit>(
      candidates.size(), candidates.size(),
      [&] {
        return [&, meter = std::make_shared<BudgetMeter>(&budget), meta = std::shared_ptr<MetaMatcher>()](
                   size_t from, size_t to, std::vector<Hit>& out, size_t) mutable {
          if (!meta) meta = std::make_shared<MetaMatcher>(ix, f, false, meter.get());
          for (size_t k = from; k < to; ++k) {
            if (meter->spend(termUnits)) return false;
            const Occurrence& c = candidates[k];
            const int32_t i = c.idx;
            if (ix.isDead(i) || !names.wordsHold(ix, i) || !(*meta)(i)) continue;
            if (names.hasPatterns() && !names.patternsHold(ix, i, *meter)) continue;
            const int32_t n = ix.nameLen[static_cast<size_t>(i)];
            const int32_t s = c.start;
            int32_t score = s == 0 ? (n == L ? 60'000 : 40'000 - n) : 20'000 - 2 * n - 3 * s;
            if (ix.isDir(i)) score -= 50;
            if (multi) score += 500;
            out.push_back({i, score, s, n});
          }
          return true;
        };
      },
      kCandidateBlock);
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
  SearchBudget budget(searchSeconds);
  return search(filter, limit, budget);
}

std::vector<Hit> FileIndex::search(const QueryFilter& filter, int limit, SearchBudget& budget, HitMemo* memo) const {
  if (limit <= 0) return {};
  try {
    switch (NameConditions(filter).source()) {
      case NameConditions::Source::words: return wordSearch(*this, filter, limit, budget, memo);
      case NameConditions::Source::patterns: return searchPatterns(filter, limit, &budget);
      case NameConditions::Source::entries: return filterScan(*this, filter, limit, budget);
    }
    return {};
  } catch (const std::exception& e) {
    // Only allocation can fail; a search that cannot finish finds nothing.
    Diary::log(std::string("поиск не выполнен: ") + e.what());
    return {};
  }
}

std::vector<Hit> FileIndex::searchPatterns(const QueryFilter& filter, int limit, SearchBudget* budget) const {
  if (limit <= 0) return {};
  if (!budget) {
    SearchBudget own(searchSeconds);
    return searchPatterns(filter, limit, &own);
  }
  const size_t cap = std::max<size_t>(2'000, 4 * static_cast<size_t>(limit));
  const NameConditions patterns(filter);
  std::atomic<uint64_t> visited{0};
  auto hits = RangeScan::collect<Hit>(count(), cap, [&] {
    return [this, &filter, &patterns, &visited, budget, meter = std::make_shared<BudgetMeter>(budget),
            meta = std::shared_ptr<MetaMatcher>()](size_t from, size_t to, std::vector<Hit>& out, size_t room) mutable {
      if (!meta) meta = std::make_shared<MetaMatcher>(*this, filter, false, meter.get());
      uint64_t seen = 0;
      bool whole = true;
      NameCursor names(*this, from);
      for (size_t k = from; k < to; ++k) {
        const auto i = static_cast<int32_t>(k);
        if (isDead(i)) continue;
        ++seen;
        if (meter->spend() || !patterns.patternsHold(*this, i, names.at(k), *meter)) {
          if (!meter->stopped()) continue;
          whole = false;
          break;
        }
        if (!(*meta)(i)) continue;
        out.push_back({i, 30'000 - nameLen[k], 0, nameLen[k]});
        if (out.size() >= room) break;
      }
      visited += seen;
      return whole;
    };
  });
  if (budget->timedOut())
    Diary::log("поиск по шаблону остановлен по времени: просмотрено " + std::to_string(visited.load()) + " записей");
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.score > b.score; });
  if (hits.size() > static_cast<size_t>(limit)) hits.resize(static_cast<size_t>(limit));
  return hits;
}

namespace {

// The needle's two bytes that are rarest in these names, from a sample of
// them: every matching name holds both, so names without them are passed
// over first.
std::array<char, 2> rarestBytes(const char* bytes, size_t size, std::string_view needle) {
  std::array<uint32_t, 256> seen{};
  constexpr size_t kWindows = 64, kWindow = 4096;
  const auto count = [&](size_t from, size_t to) {
    for (size_t k = from; k < to; ++k) ++seen[static_cast<uint8_t>(bytes[k])];
  };
  if (size <= kWindows * kWindow) {
    count(0, size);
  } else {
    for (size_t w = 0; w < kWindows; ++w) {
      const size_t at = (size - kWindow) / (kWindows - 1) * w;
      count(at, at + kWindow);
    }
  }
  const auto rarer = [&](char a, char b) { return seen[static_cast<uint8_t>(a)] < seen[static_cast<uint8_t>(b)]; };
  char best = needle[0];
  for (const char c : needle)
    if (rarer(c, best)) best = c;
  char second = best;
  for (const char c : needle)
    if (c != best && (second == best || rarer(c, second))) second = c;
  return {best, second};
}

}  // namespace

std::vector<Hit> FileIndex::searchSubsequence(std::string_view needle, int limit, SearchBudget* budget) const {
  if (needle.size() <= 2 || limit <= 0) return {};
  const size_t cap = 20 * static_cast<size_t>(limit);
  const NeedleScan::NameRun run{lowers.data(), lowers.size(), nameOff.data(), nameLen.data()};
  const uint8_t* fl = flags.data();
  const auto rare = rarestBytes(run.bytes, run.size, needle);
  // The fallback runs over every name when little matches, so it runs in
  // ranges side by side; joining the ranges in order keeps the first cap
  // matches in index order, as a single pass would.
  auto hits = RangeScan::collect<Hit>(count(), cap, [&] {
    return [&, meter = BudgetMeter(budget)](size_t from, size_t to, std::vector<Hit>& out, size_t room) mutable {
      // The clock is read as often as one test per name would read it.
      constexpr size_t kStep = BudgetMeter::unitsPerCheck;
      for (size_t at = from; at < to && out.size() < room; at += kStep) {
        if (meter.spend(static_cast<int>(kStep))) return false;
        NeedleScan::forEachSubsequence(run, at, std::min(to, at + kStep), needle.data(), needle.size(), rare.data(),
                                       [&](size_t e, int32_t first) {
                                         if (fl[e] & flagDead) return true;
                                         const int32_t len = run.lens[e];
                                         out.push_back({static_cast<int32_t>(e), 30'000 - 2 * len - 2 * first, first, len});
                                         return out.size() < room;
                                       });
      }
      return !meter.stopped();
    };
  });
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.score > b.score; });
  if (hits.size() > static_cast<size_t>(limit)) hits.resize(static_cast<size_t>(limit));
  return hits;
}

bool FileIndex::matchesMeta(const QueryFilter& f, int32_t i, bool ignoreTags) const {
  return MetaMatcher(*this, f, ignoreTags)(i);
}

namespace {

// How findHits cuts the lowercased names into chunks: up to 8, one per core
// but one. The answer of a capped lookup depends on it, so it stays fixed.
struct HitChunks {
  size_t size;   // positions where an occurrence may start, per chunk
  size_t count;
  HitChunks(size_t bytes, size_t needle) {
    const size_t P = static_cast<size_t>(std::max(1, platform::activeProcessorCount()));
    const size_t W = std::min<size_t>(8, std::max<size_t>(1, P - 1));
    size = std::max(bytes / W + 1, needle + 1);
    count = bytes / size + 1;
  }
};

// Bytes per block when one chunk is scanned side by side.
constexpr size_t kHitBlock = size_t{1} << 18;

}  // namespace

std::vector<Occurrence> FileIndex::findHits(std::string_view needle, int64_t cap, SearchBudget* budget,
                                            HitMemo* memo) const {
  std::vector<Occurrence> out;
  forEachHitChunk(needle, cap, budget, memo, [&](std::span<const Occurrence> chunk) {
    out.insert(out.end(), chunk.begin(), chunk.end());
    return true;
  });
  return out;
}

void FileIndex::forEachHitChunk(std::string_view needle, int64_t cap, SearchBudget* budget, HitMemo* memo,
                                const std::function<bool(std::span<const Occurrence>)>& onChunk) const {
  if (needle.empty() || cap <= 0) return;
  const HitChunks geometry(lowers.size(), needle.size());
  // Each chunk holds its first occurrences up to the cap, so a lookup with a
  // larger cap holds every smaller one as the first part of each chunk.
  HitMemo::Lookup* kept = nullptr;
  if (memo) {
    for (auto& l : memo->lookups)
      if (l.needle == needle && l.cap >= cap) kept = &l;
    if (!kept) {
      memo->lookups.push_back({std::string(needle), std::max(cap, memo->minCap), {}});
      kept = &memo->lookups.back();
    }
  }
  const auto wide = kept ? kept->cap : cap;
  for (size_t k = 0; k < geometry.count; ++k) {
    std::vector<Occurrence> own;
    const std::vector<Occurrence>* chunk = &own;
    if (kept && k < kept->chunks.size()) {
      chunk = &kept->chunks[k];
    } else {
      own = hitChunk(needle, k, wide, budget);
      if (budget && budget->stopped()) {
        // A chunk the budget cut short is not the whole chunk.
        if (kept) std::erase_if(memo->lookups, [&](const HitMemo::Lookup& l) { return &l == kept; });
        onChunk(std::span<const Occurrence>(own.data(), std::min(own.size(), static_cast<size_t>(cap))));
        return;
      }
      if (kept) {
        kept->chunks.push_back(std::move(own));
        chunk = &kept->chunks.back();
      }
    }
    if (!onChunk(std::span<const Occurrence>(chunk->data(), std::min(chunk->size(), static_cast<size_t>(cap)))))
      return;
  }
}

std::vector<Occurrence> FileIndex::hitChunk(std::string_view needle, size_t k, int64_t cap,
                                            SearchBudget* budget) const {
  const size_t T = lowers.size();
  const size_t N = needle.size();
  const HitChunks geometry(T, N);
  const size_t begin = k * geometry.size;
  if (begin >= T || (budget && budget->check())) return {};
  const size_t end = std::min(begin + geometry.size + N - 1, T);
  const char* base = lowers.data();
  const uint32_t* offs = nameOff.data();
  const uint16_t* lens = nameLen.data();
  const size_t n = count();
  // The chunk's first cap occurrences, from blocks scanned side by side and
  // joined in order.
  return RangeScan::collect<Occurrence>(
      std::min(geometry.size, T - begin), static_cast<size_t>(cap),
      [&] {
        return [&, meter = BudgetMeter(budget)](size_t from, size_t to, std::vector<Occurrence>& out,
                                                size_t room) mutable {
          const size_t a = begin + from;
          const size_t b = std::min(begin + to + N - 1, end);
          if (b < a + N) return true;
          // Occurrences ascend, so the entry search narrows as we go.
          size_t lo = static_cast<size_t>(std::upper_bound(offs, offs + n, static_cast<uint32_t>(a)) - offs);
          lo = lo > 0 ? lo - 1 : 0;
          NeedleScan::forEach(base + a, b - a, needle.data(), N, [&](size_t rel) {
            const size_t p = a + rel;
            // Gallop forward from the last entry found: the next occurrence
            // is usually a few names on, so this touches a handful of offsets
            // instead of a binary search over the whole column.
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
              if (p - off + N <= lens[e]) out.push_back({static_cast<int32_t>(e), static_cast<int32_t>(p - off)});
            }
            return out.size() < room && !meter.spend();
          });
          return !meter.stopped();
        };
      },
      kHitBlock);
}

bool FileIndex::globMatches(std::string_view pattern, std::string_view text) {
  return GlobMatcher(pattern, /*lowercase=*/false).matches(text);
}
