// Facet counts for the filter sidebar and duplicate groups for the
// duplicate finder.
#include <algorithm>
#include <array>
#include <climits>
#include <atomic>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "index/Bytes.h"
#include "index/FacetChoice.h"
#include "index/FacetCounts.h"
#include "index/FileIndex.h"
#include "index/GlobMatcher.h"
#include "index/LocalCalendar.h"
#include "index/MetaMatcher.h"
#include "index/NameConditions.h"
#include "index/QueryFilter.h"
#include "index/RangeScan.h"
#include "index/SearchBudget.h"
#include "platform/Queues.h"

namespace {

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

SizeRange FacetChoice::sizeRange(int bucket) {
  switch (bucket) {
    case 0: return {std::nullopt, 1'048'575};
    case 1: return {1'048'576, 104'857'599};
    case 2: return {104'857'600, 1'073'741'823};
    default: return {1'073'741'824, std::nullopt};
  }
}

DateRange FacetChoice::dateRange(int bucket, int64_t S) {
  switch (bucket) {
    case 0: return {S, std::nullopt};
    case 1: return {S - 86'400, S - 1};
    case 2: return {S - 604'800, std::nullopt};
    case 3: return {S - 2'678'400, std::nullopt};
    case 4: return {S - 7'948'800, std::nullopt};
    default: return {std::nullopt, S - 7'948'800};
  }
}

void FacetChoice::foldInto(QueryFilter& f) const {
  if (kind) f.kinds.insert(*kind);
  if (sizeBucket) f.size = sizeRange(*sizeBucket);
  if (dateBucket) f.modified = dateRange(*dateBucket, dayStart);
  if (place) f.pathPrefixes.push_back(*place);
}

namespace {

// A size or date range as two plain bounds, both inclusive.
struct Bounds {
  int64_t lo = INT64_MIN;
  int64_t hi = INT64_MAX;
  explicit Bounds(const SizeRange& r) : lo(r.min.value_or(INT64_MIN)), hi(r.max.value_or(INT64_MAX)) {}
  explicit Bounds(const DateRange& r) : lo(r.from.value_or(INT64_MIN)), hi(r.to.value_or(INT64_MAX)) {}
  bool holds(int64_t x) const { return x >= lo && x <= hi; }
};

// The counts of one stretch of candidates. Each sidebar dimension counts
// the entries that every other dimension's current choice admits, by what
// choosing each of its own choices would give.
struct Tally {
  std::array<int64_t, 10> kinds{};  // by the entry's kind
  int64_t textKinds = 0;            // of those, of a kind the query names itself
  std::array<int64_t, FacetChoice::sizeChoices> sizes{};
  std::array<int64_t, FacetChoice::dateChoices> dates{};
  int64_t anySize = 0;  // of those sizes counted, inside the query's own size
  int64_t anyDate = 0;  // of those dates counted, inside the query's own date
  std::array<int64_t, FileIndex::maxVolumes> volumes{};  // by each volume whose mount holds the entry
  int64_t textPlaces = 0;  // in place of those: inside a folder the query names itself
  int64_t total = 0;       // admitted by every current choice: the rows' own count
  int64_t looked = 0;      // candidates the word search's source brought up

  void add(const Tally& o) {
    for (size_t k = 0; k < kinds.size(); ++k) kinds[k] += o.kinds[k];
    for (size_t k = 0; k < sizes.size(); ++k) sizes[k] += o.sizes[k];
    for (size_t k = 0; k < dates.size(); ++k) dates[k] += o.dates[k];
    for (size_t k = 0; k < volumes.size(); ++k) volumes[k] += o.volumes[k];
    textKinds += o.textKinds;
    anySize += o.anySize;
    anyDate += o.anyDate;
    textPlaces += o.textPlaces;
    total += o.total;
    looked += o.looked;
  }
};

// Where volumes lie in one another: choosing a volume adds its mount to the
// query's path prefixes, so it gives the entries of every volume mounted
// inside it too.
struct VolumePlaces {
  // Per volume: the volumes whose mount holds its mount, itself included.
  std::vector<std::vector<uint8_t>> holders;
  // Per volume: whether another volume is mounted inside it. Only there can
  // an entry's place differ from its volume (its mount point folder, kept
  // from before the mount, say).
  std::vector<char> hosts;
  std::unordered_map<std::string, uint8_t> innerMounts;
  std::unordered_set<std::string> innerNames;  // their last components

  explicit VolumePlaces(const std::vector<Volume>& vols) {
    const auto holds = [](const std::string& outer, const std::string& inner) {
      return outer == inner || outer == "/" ||
             (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/');
    };
    const size_t n = std::min(vols.size(), FileIndex::maxVolumes);
    holders.resize(n);
    hosts.assign(n, 0);
    for (size_t t = 0; t < n; ++t) {
      for (size_t u = 0; u < n; ++u) {
        if (!holds(vols[u].mount, vols[t].mount)) continue;
        holders[t].push_back(static_cast<uint8_t>(u));
        if (vols[u].mount != vols[t].mount) {
          hosts[u] = 1;
          innerMounts.emplace(vols[t].mount, static_cast<uint8_t>(t));
          innerNames.insert(vols[t].mount.substr(vols[t].mount.find_last_of('/') + 1));
        }
      }
    }
  }
};

// One worker's view of the places: the volume whose mount is the longest
// one holding an entry's path, worked out once per folder.
class PlaceFinder {
 public:
  PlaceFinder(const FileIndex& ix, const VolumePlaces& places) : ix_(ix), places_(places) {}

  uint8_t of(int32_t i) {
    const uint8_t v = ix_.vol[static_cast<size_t>(i)];
    if (v >= places_.hosts.size() || !places_.hosts[v]) return v;
    return folder(ix_.isDir(i) ? i : ix_.parents[static_cast<size_t>(i)], v);
  }

 private:
  uint8_t folder(int32_t f, uint8_t v) {
    chain_.clear();
    uint8_t place = v;
    for (int32_t cur = f;;) {
      if (cur < 0 || ix_.isRoot(cur)) break;
      if (const auto it = memo_.find(cur); it != memo_.end()) {
        place = it->second;
        break;
      }
      chain_.push_back(cur);
      const int32_t p = ix_.parents[static_cast<size_t>(cur)];
      if (p >= cur) break;
      cur = p;
    }
    for (size_t k = chain_.size(); k-- > 0;) {
      const int32_t x = chain_[k];
      if (places_.innerNames.count(std::string(ix_.rawName(x)))) {
        if (const auto it = places_.innerMounts.find(ix_.path(x)); it != places_.innerMounts.end()) place = it->second;
      }
      memo_.emplace(x, place);
    }
    return place;
  }

  const FileIndex& ix_;
  const VolumePlaces& places_;
  std::unordered_map<int32_t, uint8_t> memo_;
  std::vector<int32_t> chain_;
};

// What the counts share between workers: the query without the sidebar's
// dimensions, each dimension's current condition and its choices.
struct CountPlan {
  const FileIndex& ix;
  const QueryFilter& text;
  const NameConditions names;
  QueryFilter rest;  // the query without its kinds, size, date and path prefixes
  KindSet kinds;     // the query's kinds with the chosen one
  Bounds size;
  Bounds date;
  Bounds textSize;  // the query's own size and date, which hold again
  Bounds textDate;  // when the sidebar's are cleared
  QueryFilter textPlaces;   // the query's path prefixes alone
  QueryFilter choicePlace;  // the chosen place alone
  std::vector<Bounds> sizeChoices;
  std::vector<Bounds> dateChoices;
  VolumePlaces places;

  CountPlan(const FileIndex& index, const QueryFilter& t, const FacetChoice& choice)
      : ix(index),
        text(t),
        names(t),
        rest(t),
        size(choice.sizeBucket ? FacetChoice::sizeRange(*choice.sizeBucket) : t.size),
        date(choice.dateBucket ? FacetChoice::dateRange(*choice.dateBucket, choice.dayStart) : t.modified),
        textSize(t.size),
        textDate(t.modified),
        places(index.volumes) {
    rest.kinds.clear();
    rest.size = {};
    rest.modified = {};
    rest.pathPrefixes.clear();
    kinds = t.kinds;
    if (choice.kind) kinds.insert(*choice.kind);
    textPlaces.pathPrefixes = t.pathPrefixes;
    if (choice.place) choicePlace.pathPrefixes.push_back(*choice.place);
    for (int b = 0; b < FacetChoice::sizeChoices; ++b) sizeChoices.emplace_back(FacetChoice::sizeRange(b));
    for (int b = 0; b < FacetChoice::dateChoices; ++b) dateChoices.emplace_back(FacetChoice::dateRange(b, choice.dayStart));
  }
};

// One worker's counting: the tests of one entry that a search's driver
// brought up, and the tally.
class Counter {
 public:
  Counter(const CountPlan& plan, SearchBudget* budget)
      : plan_(plan),
        meter_(budget),
        rest_(plan.ix, plan.rest, true, &meter_),
        places_(plan.ix, plan.places) {
    if (!plan.textPlaces.pathPrefixes.empty())
      textPlaces_ = std::make_unique<MetaMatcher>(plan.ix, plan.textPlaces, true, &meter_);
    if (!plan.choicePlace.pathPrefixes.empty())
      choicePlace_ = std::make_unique<MetaMatcher>(plan.ix, plan.choicePlace, true, &meter_);
  }

  BudgetMeter& meter() { return meter_; }

  // Counts entry i (live, its words already tested) wherever it belongs.
  void count(int32_t i, std::string_view name, Tally& t) {
    const FileIndex& ix = plan_.ix;
    const auto k = static_cast<size_t>(i);
    if (!rest_(i)) return;
    const FileKind kind = ix.kind(i);
    const uint8_t kindCode = kind.position();
    const int64_t size = ix.sizes[k];
    const int64_t mtime = ix.mtimes[k];
    // Which dimensions' current choices refuse the entry.
    const bool offKind = !plan_.kinds.empty() && !plan_.kinds.contains(kind);
    const bool offSize = !plan_.size.holds(size);
    const bool offDate = !plan_.date.holds(mtime);
    const bool inTextPlace = textPlaces_ && (*textPlaces_)(i);
    const bool offPlace = (textPlaces_ || choicePlace_) && !inTextPlace && !(choicePlace_ && (*choicePlace_)(i));
    const int off = offKind + offSize + offDate + offPlace;
    if (off > 1) return;
    if (plan_.names.hasPatterns() && !plan_.names.patternsHold(ix, i, name, meter_)) return;
    if (!offSize && !offDate && !offPlace) {
      ++t.kinds[kindCode];
      if (plan_.text.kinds.contains(kind)) ++t.textKinds;
    }
    if (!offKind && !offDate && !offPlace) {
      for (size_t b = 0; b < t.sizes.size(); ++b) t.sizes[b] += plan_.sizeChoices[b].holds(size);
      t.anySize += plan_.textSize.holds(size);
    }
    if (!offKind && !offSize && !offPlace) {
      for (size_t b = 0; b < t.dates.size(); ++b) t.dates[b] += plan_.dateChoices[b].holds(mtime);
      t.anyDate += plan_.textDate.holds(mtime);
    }
    if (!offKind && !offSize && !offDate) {
      if (inTextPlace) {
        ++t.textPlaces;
      } else {
        const uint8_t place = places_.of(i);
        if (place < plan_.places.holders.size())
          for (const uint8_t v : plan_.places.holders[place]) ++t.volumes[v];
      }
    }
    t.total += off == 0;
  }

 private:
  const CountPlan& plan_;
  BudgetMeter meter_;
  MetaMatcher rest_;
  std::unique_ptr<MetaMatcher> textPlaces_;
  std::unique_ptr<MetaMatcher> choicePlace_;
  PlaceFinder places_;
};

FacetCounts resultOf(const CountPlan& plan, const Tally& t, bool truncated) {
  FacetCounts fc;
  for (uint8_t k = 0; k < 10; ++k) {
    const FileKind kind = *FileKind::fromPosition(k);
    // Choosing a kind adds it to those the query names.
    const int64_t n = t.textKinds + (plan.text.kinds.contains(kind) ? 0 : t.kinds[k]);
    if (n) fc.kinds[kind] = n;
  }
  for (size_t b = 0; b < t.sizes.size(); ++b)
    if (t.sizes[b]) fc.sizeBuckets[static_cast<int>(b)] = t.sizes[b];
  for (size_t b = 0; b < t.dates.size(); ++b)
    if (t.dates[b]) fc.dateBuckets[static_cast<int>(b)] = t.dates[b];
  // Choosing a volume adds its mount to the folders the query names.
  for (size_t v = 0; v < std::min(plan.ix.volumes.size(), t.volumes.size()); ++v)
    if (const int64_t n = t.textPlaces + t.volumes[v]) fc.volumes[static_cast<int>(v)] = n;
  fc.total = t.total;
  // Clearing the kind leaves the kinds the query names, or none.
  if (plan.text.kinds.empty()) {
    for (const int64_t n : t.kinds) fc.anyKind += n;
  } else {
    fc.anyKind = t.textKinds;
  }
  fc.anySize = t.anySize;
  fc.anyDate = t.anyDate;
  fc.truncated = truncated;
  return fc;
}

}  // namespace

FacetCounts FileIndex::facetCounts(const QueryFilter& filter, int cap, SearchBudget* budget, HitMemo* memo) const {
  FacetChoice none;
  const int64_t now = LocalCalendar::now();
  none.dayStart = LocalCalendar::startOfDay(now).value_or(now - now % 86'400);
  return facetCounts(filter, none, cap, budget, memo);
}

FacetCounts FileIndex::facetCounts(const QueryFilter& filter, const FacetChoice& choice, int cap, SearchBudget* budget,
                                   HitMemo* memo) const {
  const CountPlan plan(*this, filter, choice);
  Tally sum;
  if (cap <= 0) return resultOf(plan, sum, true);  // the count is cut before it starts
  // The cap bounds what the count looks at: where words drive it, the
  // candidates their occurrences bring up (as the word search counts them);
  // elsewhere the entries found.
  const bool words = plan.names.source() == NameConditions::Source::words;
  const auto weight = [words](const Tally& t) { return static_cast<size_t>(words ? t.looked : t.total); };
  // Whether the count stopped before it had seen every candidate, and
  // whether the word search's source held more than it gave.
  bool cut = false;
  bool capped = false;
  const auto room = [&] { return static_cast<size_t>(cap) - weight(sum); };
  const auto full = [&] { return weight(sum) >= static_cast<size_t>(cap); };
  // Counts n candidates in blocks side by side, as one pass in their order
  // would up to the cap: the block in which the cap is reached is counted
  // again on its own up to the exact candidate.
  const auto countRange = [&](size_t n, size_t block, const auto& lane) {
    const auto makeLane = [&] {
      return [&, counter = std::make_shared<Counter>(plan, budget)](size_t from, size_t to, Tally& t, size_t want) {
        return lane(*counter, from, to, t, want);
      };
    };
    for (const auto& b : RangeScan::sumBlocks<Tally>(n, room(), makeLane, weight, block)) {
      if (weight(b.acc) >= room()) {
        Tally exact;
        Counter counter(plan, budget);
        if (!lane(counter, b.from, b.to, exact, room())) cut = true;
        sum.add(exact);
        return;
      }
      sum.add(b.acc);
      if (!b.whole) {
        cut = true;
        return;
      }
    }
    if (budget && budget->stopped()) cut = true;
  };

  if (!words) {
    // Every entry, in index order, as the filter and pattern scans go.
    countRange(count(), RangeScan::kBlock, [&](Counter& c, size_t from, size_t to, Tally& t, size_t want) {
      NameCursor names(*this, from);
      for (size_t k = from; k < to && static_cast<size_t>(t.total) < want; ++k) {
        if (c.meter().spend()) return false;
        const auto i = static_cast<int32_t>(k);
        if (isDead(i)) continue;
        c.count(i, plan.names.hasPatterns() ? names.at(k) : std::string_view(), t);
        if (c.meter().stopped()) return false;
      }
      return true;
    });
  } else {
    // The occurrences of the first word group, as the word search goes;
    // an entry is a candidate once, at its first occurrence.
    const auto& sorted = plan.names.firstGroup();
    std::vector<uint64_t> seen(sorted.size() > 1 ? count() / 64 + 1 : 0, 0);
    const auto wasSeen = [&](int32_t i) {
      return !seen.empty() && (seen[static_cast<size_t>(i) >> 6] >> (i & 63) & 1);
    };
    const int units = plan.names.wordUnits();
    for (size_t a = 0; a < sorted.size() && !full() && !cut; ++a) {
      int32_t last = -1;  // the entry of the previous chunk's last occurrence
      forEachHitChunk(*sorted[a], cap, budget, memo, [&](std::span<const Occurrence> hits) {
        if (budget && budget->stopped()) {
          cut = true;
          return false;
        }
        countRange(hits.size(), 4096, [&](Counter& c, size_t from, size_t to, Tally& t, size_t want) {
          for (size_t k = from; k < to && static_cast<size_t>(t.looked) < want; ++k) {
            if (c.meter().spend(units)) return false;
            const int32_t i = hits[k].idx;
            // Occurrences come in entry order: repeats are neighbours.
            if ((k > 0 ? hits[k - 1].idx : last) == i || (a > 0 && wasSeen(i))) continue;
            ++t.looked;
            if (isDead(i) || !plan.names.wordsHold(*this, i)) continue;
            c.count(i, plan.names.hasPatterns() ? rawName(i) : std::string_view(), t);
            if (c.meter().stopped()) return false;
          }
          return true;
        });
        // A chunk cut at the cap may hold more.
        if (hits.size() >= static_cast<size_t>(cap)) capped = true;
        if (!hits.empty()) last = hits.back().idx;
        if (a + 1 < sorted.size())
          for (const auto& o : hits) seen[static_cast<size_t>(o.idx) >> 6] |= uint64_t{1} << (o.idx & 63);
        return !full() && !cut;
      });
      if (budget && budget->stopped()) cut = true;
    }
  }
  return resultOf(plan, sum, cut || capped || full());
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
