// Facet counts for the filter sidebar and duplicate groups for the
// duplicate finder.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "index/Bytes.h"
#include "index/FacetCounts.h"
#include "index/FileIndex.h"
#include "index/GlobMatcher.h"
#include "index/LocalCalendar.h"
#include "index/MetaTest.h"
#include "index/QueryFilter.h"
#include "index/RangeScan.h"
#include "index/SearchBudget.h"
#include "platform/Queues.h"

namespace {

// Counts in plain arrays while walking; maps are made once at the end.
struct Tally {
  std::array<int, 10> kinds{};
  std::array<int, 4> sizes{};
  std::array<int, 6> dates{};
  std::array<int, FileIndex::maxVolumes> volumes{};
  int total = 0;
  bool truncated = false;
  int cap;
  int64_t dayStart;

  // Counts one handed entry (a dead one only as handed).
  void count(const FileIndex& ix, int32_t i) {
    const auto k = static_cast<size_t>(i);
    if (ix.flags[k] & FileIndex::flagDead) return;
    ++total;
    kinds[std::min<size_t>(ix.kinds[k], 9)] += 1;
    sizes[static_cast<size_t>(FileIndex::sizeBucket(ix.sizes[k]))] += 1;
    dates[static_cast<size_t>(FileIndex::dateBucket(ix.mtimes[k], dayStart))] += 1;
    volumes[ix.vol[k]] += 1;
  }
  void add(const Tally& o) {
    for (size_t k = 0; k < kinds.size(); ++k) kinds[k] += o.kinds[k];
    for (size_t k = 0; k < sizes.size(); ++k) sizes[k] += o.sizes[k];
    for (size_t k = 0; k < dates.size(); ++k) dates[k] += o.dates[k];
    for (size_t k = 0; k < volumes.size(); ++k) volumes[k] += o.volumes[k];
    total += o.total;
  }

  FacetCounts result() const {
    FacetCounts fc;
    for (size_t k = 0; k < kinds.size(); ++k)
      if (kinds[k]) fc.kinds[*FileKind::fromPosition(static_cast<uint8_t>(k))] = kinds[k];
    for (size_t k = 0; k < sizes.size(); ++k)
      if (sizes[k]) fc.sizeBuckets[static_cast<int>(k)] = sizes[k];
    for (size_t k = 0; k < dates.size(); ++k)
      if (dates[k]) fc.dateBuckets[static_cast<int>(k)] = dates[k];
    for (size_t k = 0; k < volumes.size(); ++k)
      if (volumes[k]) fc.volumes[static_cast<int>(k)] = volumes[k];
    fc.total = total;
    fc.truncated = truncated;
    return fc;
  }
};

// A duplicate candidate: a file's size, its entry and a hash of its
// lowercased name, in the 16 bytes a (size, entry) pair takes anyway.
struct Candidate {
  int64_t size;
  int32_t idx;
  uint32_t nameHash;
};

uint32_t hashName(std::string_view s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

// Sorts candidates by size, keeping the order of equal sizes: a radix sort
// over as many 11-bit digits as the largest size needs, a few passes over
// the list instead of a comparison sort's dozens.
void sortBySize(std::vector<Candidate>& v) {
  uint64_t most = 0;
  for (const auto& c : v) most = std::max(most, static_cast<uint64_t>(c.size));
  std::vector<Candidate> tmp(v.size());
  for (unsigned shift = 0; shift < 64 && (most >> shift) != 0; shift += 11) {
    std::array<size_t, 2049> counts{};
    for (const auto& c : v) ++counts[((static_cast<uint64_t>(c.size) >> shift) & 2047) + 1];
    for (size_t d = 1; d < counts.size(); ++d) counts[d] += counts[d - 1];
    for (const auto& c : v) tmp[counts[(static_cast<uint64_t>(c.size) >> shift) & 2047]++] = c;
    v.swap(tmp);
  }
}

}  // namespace

int FileIndex::sizeBucket(int64_t size) {
  if (size < 1'048'576) return 0;
  if (size < 104'857'600) return 1;
  if (size < 1'073'741'824) return 2;
  return 3;
}

int FileIndex::dateBucket(int64_t mtime) {
  const int64_t now = LocalCalendar::now();
  return dateBucket(mtime, LocalCalendar::startOfDay(now).value_or(now - now % 86'400));
}

int FileIndex::dateBucket(int64_t t, int64_t s) {
  if (t >= s) return 0;
  if (t >= s - 86'400) return 1;
  if (t >= s - 604'800) return 2;
  if (t >= s - 2'678'400) return 3;
  if (t >= s - 7'948'800) return 4;
  return 5;
}

FacetCounts FileIndex::facetCounts(const QueryFilter& filter, int cap, SearchBudget* budget, HitMemo* memo) const {
  const int64_t now = LocalCalendar::now();
  Tally tally{};
  tally.cap = cap;
  tally.dayStart = LocalCalendar::startOfDay(now).value_or(now - now % 86'400);
  if (cap <= 0) {
    // Nothing may be handed over: the count is cut before it starts.
    tally.truncated = true;
    return tally.result();
  }
  // The entries handed to the count, in the order one pass would hand them,
  // up to the cap: they are picked in blocks side by side, then counted side
  // by side (each entry's columns sit at places of their own in memory).
  std::vector<int32_t> handed;
  bool outOfTime = false;
  const auto room = [&] { return static_cast<size_t>(cap) - handed.size(); };
  const auto pick = [&](size_t n, size_t block, const auto& test) {
    auto more = RangeScan::collect<int32_t>(
        n, room(),
        [&] {
          return [&, meter = std::make_shared<BudgetMeter>(budget), meta = std::shared_ptr<MetaTest>()](
                     size_t from, size_t to, std::vector<int32_t>& out, size_t want) mutable {
            if (!meta) meta = std::make_shared<MetaTest>(*this, filter, true, meter.get());
            for (size_t k = from; k < to && out.size() < want; ++k) {
              if (meter->spend()) return false;
              const int32_t i = test(k, *meta, *meter);
              if (meter->stopped()) return false;
              if (i >= 0) out.push_back(i);
            }
            return true;
          };
        },
        block);
    handed.insert(handed.end(), more.begin(), more.end());
    if (budget && budget->stopped()) outOfTime = true;
  };

  if (!filter.hasText()) {
    pick(count(), RangeScan::kBlock, [&](size_t k, MetaTest& meta, BudgetMeter&) {
      const auto i = static_cast<int32_t>(k);
      return isDead(i) || !meta(i) ? -1 : i;
    });
  } else {
    const auto& first = filter.andTerms.front();
    std::vector<const std::string*> sorted;
    for (const auto& t : first) sorted.push_back(&t);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const std::string* a, const std::string* b) { return a->size() > b->size(); });
    std::vector<GlobMatcher> globs;
    for (const auto& g : filter.globs) globs.emplace_back(g);
    // Entries found for an earlier word of the group are not handed again.
    std::vector<uint64_t> seen(sorted.size() > 1 ? count() / 64 + 1 : 0, 0);
    const auto wasSeen = [&](int32_t i) {
      return !seen.empty() && (seen[static_cast<size_t>(i) >> 6] >> (i & 63) & 1);
    };
    // Each entry is handed once, at its first occurrence; chunks of
    // occurrences are worked out only until the cap is reached.
    for (size_t t = 0; t < sorted.size() && room() > 0 && !outOfTime; ++t) {
      int32_t last = -1;  // the entry of the previous chunk's last occurrence
      forEachHitChunk(*sorted[t], cap, budget, memo, [&](std::span<const Occurrence> hits) {
        if (budget && budget->stopped()) {
          outOfTime = true;
          return false;
        }
        pick(hits.size(), 4096, [&](size_t k, MetaTest& meta, BudgetMeter& meter) -> int32_t {
          const int32_t i = hits[k].idx;
          // Occurrences come in entry order: repeats are neighbours.
          if ((k > 0 ? hits[k - 1].idx : last) == i || (t > 0 && wasSeen(i))) return -1;
          // Each occurrence lies inside its entry's name, so the entry holds
          // a word of the first group.
          if (!meta(i)) return -1;
          if (filter.regexes.empty() && globs.empty()) return i;
          const std::string_view name = rawName(i);
          for (const auto& re : filter.regexes) {
            if (meter.spend(BudgetMeter::heavyUnits)) return -1;
            if (re.decideName(name, budget) != Regex::Verdict::yes) return -1;
          }
          for (const auto& g : globs) {
            meter.spend(BudgetMeter::globUnits);
            if (!g.matchesName(name, rawLower(i))) return -1;
          }
          return i;
        });
        if (!hits.empty()) last = hits.back().idx;
        if (t + 1 < sorted.size())
          for (const auto& o : hits) seen[static_cast<size_t>(o.idx) >> 6] |= uint64_t{1} << (o.idx & 63);
        return room() > 0 && !outOfTime;
      });
      if (budget && budget->stopped()) outOfTime = true;
    }
  }

  // The count itself, in parts side by side, summed.
  constexpr size_t kCountBlock = 16'384;
  const size_t parts = (handed.size() + kCountBlock - 1) / kCountBlock;
  std::vector<Tally> partial(parts, tally);
  platform::parallelFor(parts, [&](size_t p) {
    const size_t to = std::min(handed.size(), (p + 1) * kCountBlock);
    for (size_t k = p * kCountBlock; k < to; ++k) partial[p].count(*this, handed[k]);
  });
  for (const Tally& p : partial) tally.add(p);
  tally.truncated = outOfTime || handed.size() >= static_cast<size_t>(cap);
  return tally.result();
}

int FileIndex::compareNames(int32_t a, int32_t b) const {
  const std::string_view x = rawLower(a);
  const std::string_view y = rawLower(b);
  const size_t m = std::min(x.size(), y.size());
  const int c = m ? std::memcmp(x.data(), y.data(), m) : 0;  // memcmp compares unsigned bytes
  if (c != 0) return c < 0 ? -1 : 1;
  if (x.size() == y.size()) return 0;
  return x.size() < y.size() ? -1 : 1;
}

std::vector<std::vector<int32_t>> FileIndex::duplicateGroups(int maxGroups, SearchBudget* budget) const {
  const size_t n = count();
  if (n == 0) return {};
  // Only a file whose (size, name hash) pair occurs twice can be in a group.
  // A first pass side by side hashes every file's name and files the pair's
  // slot in a bitmap under one of 64 parts by its top bits; each part then
  // marks its slots seen once and seen again in its own stretch of two
  // bitmaps, with no other thread writing there. A last pass keeps the
  // files whose slot was seen again (a few more than needed where two pairs
  // share a slot), in index order. Only those are sorted.
  unsigned bitsLog = 16;
  while (bitsLog < 32 && (uint64_t{1} << bitsLog) < 8 * static_cast<uint64_t>(n)) ++bitsLog;
  constexpr unsigned partsLog = 6;
  constexpr size_t parts = size_t{1} << partsLog;
  const size_t words = (size_t{1} << bitsLog) / 64;
  std::vector<uint64_t> once(words), again(words);
  std::vector<uint32_t> hashes(n);
  const auto slot = [bitsLog](int64_t size, uint32_t h) {
    uint64_t x = static_cast<uint64_t>(size) * 0x9E3779B97F4A7C15ull ^ h;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    return static_cast<uint32_t>(x >> (64 - bitsLog));
  };
  const uint8_t* fl = flags.data();
  const int64_t* sz = sizes.data();
  const auto isCandidate = [&](size_t k) { return !(fl[k] & flagDir) && sz[k] > 0; };
  const size_t blocks = (n + RangeScan::kBlock - 1) / RangeScan::kBlock;
  const size_t lanes = std::min(blocks, static_cast<size_t>(std::max(1, platform::activeProcessorCount())));
  std::vector<std::vector<uint32_t>> filed(lanes * parts);
  std::atomic<size_t> nextBlock{0};
  std::atomic<bool> stopped{false};
  platform::parallelFor(lanes, [&](size_t lane) {
    BudgetMeter meter(budget);
    std::vector<uint32_t>* mine = filed.data() + lane * parts;
    for (size_t b; (b = nextBlock.fetch_add(1)) < blocks;) {
      for (size_t k = b * RangeScan::kBlock, e = std::min(n, k + RangeScan::kBlock); k < e; ++k) {
        if (meter.spend()) {
          stopped = true;
          return;
        }
        if (!isCandidate(k)) continue;
        const uint32_t h = hashName(rawLower(static_cast<int32_t>(k)));
        hashes[k] = h;
        const uint32_t s = slot(sz[k], h);
        mine[s >> (bitsLog - partsLog)].push_back(s);
      }
    }
  });
  if (stopped) return {};
  platform::parallelFor(parts, [&](size_t part) {
    for (size_t lane = 0; lane < lanes; ++lane) {
      for (const uint32_t s : filed[lane * parts + part]) {
        const uint64_t bit = uint64_t{1} << (s & 63);
        if (once[s >> 6] & bit) again[s >> 6] |= bit;
        once[s >> 6] |= bit;
      }
    }
  });
  filed = {};
  std::vector<Candidate> cand = RangeScan::collect<Candidate>(n, n, [&] {
    return [&](size_t from, size_t to, std::vector<Candidate>& out, size_t) {
      for (size_t k = from; k < to; ++k) {
        if (!isCandidate(k)) continue;
        const uint32_t s = slot(sz[k], hashes[k]);
        if (again[s >> 6] & (uint64_t{1} << (s & 63)))
          out.push_back({sz[k], static_cast<int32_t>(k), hashes[k]});
      }
      return true;
    };
  });
  hashes = {};
  sortBySize(cand);
  if (budget && budget->check()) return {};

  // Within a run of equal size, only files with equal hashes can share a
  // name: they are found by sorting the run's own records, and the names
  // are compared only for them. The groups of one size then go by name.
  BudgetMeter meter(budget);
  std::vector<std::vector<int32_t>> groups;
  std::vector<std::vector<int32_t>> sameSize;
  std::vector<int32_t> members;
  const auto byName = [this](int32_t a, int32_t b) { return compareNames(a, b) < 0; };
  for (size_t r = 0; r < cand.size();) {
    size_t e = r + 1;
    while (e < cand.size() && cand[e].size == cand[r].size) ++e;
    if (meter.spend(static_cast<int>(std::min<size_t>(e - r, 1u << 16)))) break;
    if (e - r >= 2) {
      const auto first = cand.begin() + static_cast<ptrdiff_t>(r), last = cand.begin() + static_cast<ptrdiff_t>(e);
      std::sort(first, last, [](const Candidate& a, const Candidate& b) {
        return a.nameHash != b.nameHash ? a.nameHash < b.nameHash : a.idx < b.idx;
      });
      sameSize.clear();
      for (size_t g = r; g < e;) {
        size_t h = g + 1;
        while (h < e && cand[h].nameHash == cand[g].nameHash) ++h;
        if (h - g >= 2) {
          // Equal hashes, in index order; a stable sort by name splits any
          // names that only share a hash.
          members.clear();
          for (size_t m = g; m < h; ++m) members.push_back(cand[m].idx);
          std::stable_sort(members.begin(), members.end(), byName);
          for (size_t x = 0; x < members.size();) {
            size_t y = x + 1;
            while (y < members.size() && compareNames(members[x], members[y]) == 0) ++y;
            if (y - x >= 2) sameSize.emplace_back(members.begin() + static_cast<ptrdiff_t>(x),
                                                  members.begin() + static_cast<ptrdiff_t>(y));
            x = y;
          }
        }
        g = h;
      }
      std::sort(sameSize.begin(), sameSize.end(),
                [&](const std::vector<int32_t>& a, const std::vector<int32_t>& b) { return byName(a[0], b[0]); });
      for (auto& group : sameSize) {
        groups.push_back(std::move(group));
        if (static_cast<int64_t>(groups.size()) >= maxGroups) return groups;
      }
    }
    r = e;
  }
  return groups;
}
