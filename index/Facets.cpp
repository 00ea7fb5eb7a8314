// Facet counts for the filter sidebar and duplicate groups for the
// duplicate finder.
#include <algorithm>
#include <array>
#include <cstring>

#include "index/Bytes.h"
#include "index/FacetCounts.h"
#include "index/FileIndex.h"
#include "index/GlobMatcher.h"
#include "index/LocalCalendar.h"
#include "index/QueryFilter.h"

namespace {

// Counts in plain arrays while walking; maps are made once at the end.
struct Tally {
  std::array<int, 10> kinds{};
  std::array<int, 4> sizes{};
  std::array<int, 6> dates{};
  std::array<int, FileIndex::maxVolumes> volumes{};
  int total = 0;
  int handed = 0;
  bool truncated = false;
  int cap;
  int64_t dayStart;

  // Hands one entry to the count; false once the cap is reached.
  bool hand(const FileIndex& ix, int32_t i) {
    const auto k = static_cast<size_t>(i);
    if (!(ix.flags[k] & FileIndex::flagDead)) {
      ++total;
      kinds[std::min<size_t>(ix.kinds[k], 9)] += 1;
      sizes[static_cast<size_t>(FileIndex::sizeBucket(ix.sizes[k]))] += 1;
      dates[static_cast<size_t>(FileIndex::dateBucket(ix.mtimes[k], dayStart))] += 1;
      volumes[ix.vol[k]] += 1;
    }
    if (++handed >= cap) {
      truncated = true;
      return false;
    }
    return true;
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

FacetCounts FileIndex::facetCounts(const QueryFilter& filter, int cap) const {
  const int64_t now = LocalCalendar::now();
  Tally tally{};
  tally.cap = cap;
  tally.dayStart = LocalCalendar::startOfDay(now).value_or(now - now % 86'400);
  if (cap <= 0) {
    // Nothing may be handed over: the count is cut before it starts.
    tally.truncated = true;
    return tally.result();
  }
  const size_t n = count();
  if (!filter.hasText()) {
    for (size_t k = 0; k < n; ++k) {
      const auto i = static_cast<int32_t>(k);
      if (isDead(i) || !matchesMeta(filter, i, true)) continue;
      if (!tally.hand(*this, i)) break;
    }
    return tally.result();
  }

  const auto& first = filter.andTerms.front();
  std::vector<const std::string*> sorted;
  for (const auto& t : first) sorted.push_back(&t);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const std::string* a, const std::string* b) { return a->size() > b->size(); });
  std::vector<GlobMatcher> globs;
  for (const auto& g : filter.globs) globs.emplace_back(g);
  const std::string_view buffer(lowers.data(), lowers.size());
  std::vector<uint64_t> seen(n / 64 + 1, 0);
  for (const auto* term : sorted) {
    for (const auto& o : findHits(*term, cap)) {
      const auto k = static_cast<size_t>(o.idx);
      const uint64_t bit = uint64_t{1} << (k & 63);
      if (seen[k >> 6] & bit) continue;
      seen[k >> 6] |= bit;
      const size_t off = nameOff[k];
      const size_t end = off + nameLen[k];
      const bool inName = std::any_of(first.begin(), first.end(), [&](const std::string& t) {
        return Bytes::find(buffer, off, end, t).has_value();
      });
      if (!inName || !matchesMeta(filter, o.idx, true)) continue;
      const std::string_view name = rawName(o.idx);
      if (!std::all_of(filter.regexes.begin(), filter.regexes.end(),
                       [&](const Regex& re) { return re.matchesName(name); }))
        continue;
      if (!std::all_of(globs.begin(), globs.end(), [&](const GlobMatcher& g) { return g.matchesName(name, rawLower(o.idx)); }))
        continue;
      if (!tally.hand(*this, o.idx)) return tally.result();
    }
  }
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

std::vector<std::vector<int32_t>> FileIndex::duplicateGroups(int maxGroups) const {
  const size_t n = count();
  // Sorting (size, index) pairs gives the stable order by size, ties in index
  // order, without chasing each index into the size column.
  std::vector<std::pair<int64_t, int32_t>> bySize;
  bySize.reserve(n / 2);
  for (size_t k = 0; k < n; ++k)
    if (!(flags[k] & flagDir) && sizes[k] > 0) bySize.emplace_back(sizes[k], static_cast<int32_t>(k));
  std::sort(bySize.begin(), bySize.end());
  std::vector<int32_t> cand(bySize.size());
  for (size_t k = 0; k < bySize.size(); ++k) cand[k] = bySize[k].second;
  bySize = {};
  const int64_t* sz = sizes.data();

  std::vector<std::vector<int32_t>> groups;
  for (size_t r = 0; r < cand.size();) {
    size_t e = r + 1;
    while (e < cand.size() && sz[cand[e]] == sz[cand[r]]) ++e;
    if (e - r >= 2) {
      std::stable_sort(cand.begin() + static_cast<ptrdiff_t>(r), cand.begin() + static_cast<ptrdiff_t>(e),
                       [this](int32_t a, int32_t b) { return compareNames(a, b) < 0; });
      for (size_t g = r; g < e;) {
        size_t h = g + 1;
        while (h < e && compareNames(cand[g], cand[h]) == 0) ++h;
        if (h - g >= 2) {
          groups.emplace_back(cand.begin() + static_cast<ptrdiff_t>(g), cand.begin() + static_cast<ptrdiff_t>(h));
          if (static_cast<int64_t>(groups.size()) >= maxGroups) return groups;
        }
        g = h;
      }
    }
    r = e;
  }
  return groups;
}
