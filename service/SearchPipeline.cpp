// The index service's answer to a typed query and to the duplicate finder.
#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "index/Bytes.h"
#include "index/FacetChoice.h"
#include "index/LayoutFix.h"
#include "index/LocalCalendar.h"
#include "index/MetaMatcher.h"
#include "index/QueryFilter.h"
#include "index/SearchBudget.h"
#include "indexing/LiveIndex.h"
#include "platform/Queues.h"
#include "platform/Text.h"
#include "service/Frecency.h"
#include "service/SearchPipeline.h"
#include "service/ServiceCore.h"

namespace {

constexpr const char* kTagScanNote = "Метки проверены не на всём диске — уточните запрос словами";
constexpr const char* kFuzzyNote = "Точного совпадения нет — показаны похожие по буквам";
constexpr const char* kApproxNote = "Счётчики фильтров приблизительные — просмотрена не вся выборка";
constexpr const char* kTimeNote = "Поиск остановлен по времени — показана часть совпадений, уточните запрос";
constexpr const char* kUndecidedNote = "Выражение слишком сложное: часть имён не проверена";
constexpr const char* kDuplicatesTimeNote = "Поиск дубликатов остановлен по времени — показаны не все группы";
constexpr int kFacetCap = 200'000;
constexpr size_t kClockEvery = 200;

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Appends a part to a note, after " · " when the note already says something.
void addNote(std::optional<std::string>& note, const std::string& part) {
  note = note ? *note + " · " + part : part;
}

bool blankText(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// The sidebar's choice as the search folds it into the query: its place is
// the chosen folder, or else the mount of the chosen volume when the
// published list has one at that position.
FacetChoice choiceOf(const FilterState& s, const std::vector<Volume>& vols, int64_t now) {
  FacetChoice c;
  c.kind = s.kind;
  c.sizeBucket = s.sizeBucket;
  c.dateBucket = s.dateBucket;
  c.dayStart = LocalCalendar::startOfDay(now).value_or(now - now % 86'400);
  if (s.pathPrefix) {
    c.place = *s.pathPrefix;
  } else if (s.volumeIndex && *s.volumeIndex >= 0 && static_cast<size_t>(*s.volumeIndex) < vols.size()) {
    c.place = vols[static_cast<size_t>(*s.volumeIndex)].mount;
  }
  return c;
}

// Case-insensitive, locale-aware, numbers by value: the order people expect
// in a file list.
std::unique_ptr<icu::Collator> makeCollator() {
  UErrorCode st = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale::getDefault(), st));
  if (U_FAILURE(st) || !c) {
    st = U_ZERO_ERROR;
    c.reset(icu::Collator::createInstance(icu::Locale::getRoot(), st));
    if (U_FAILURE(st)) return nullptr;
  }
  c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, st);
  c->setStrength(icu::Collator::SECONDARY);
  return c;
}

// Whether the pointer was made empty rather than from an owner (expired or
// not): the one test a weak pointer allows without locking it.
bool sharesNothing(const std::weak_ptr<const void>& w) {
  const std::weak_ptr<const void> none;
  return !w.owner_before(none) && !none.owner_before(w);
}

void sortRows(std::vector<ResultRow>& rows, SortMode sort) {
  switch (sort.value()) {
    case SortMode::relevance: return;
    case SortMode::size:
      std::stable_sort(rows.begin(), rows.end(), [](const ResultRow& a, const ResultRow& b) { return a.size > b.size; });
      return;
    case SortMode::modified:
      std::stable_sort(rows.begin(), rows.end(), [](const ResultRow& a, const ResultRow& b) {
        return a.modified.value_or(INT64_MIN) > b.modified.value_or(INT64_MIN);
      });
      return;
    case SortMode::kind:
      std::stable_sort(rows.begin(), rows.end(), [](const ResultRow& a, const ResultRow& b) {
        return a.kind.rawValue() < b.kind.rawValue();
      });
      return;
    case SortMode::name:
    case SortMode::path: {
      auto coll = makeCollator();
      const bool byName = sort == SortMode::name;
      std::vector<std::string> keys;
      keys.reserve(rows.size());
      for (const auto& r : rows) keys.push_back(byName ? r.name : platform::repairUtf8(r.folder()));
      std::vector<size_t> order(rows.size());
      for (size_t k = 0; k < order.size(); ++k) order[k] = k;
      std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (!coll) return keys[a] < keys[b];
        UErrorCode st = U_ZERO_ERROR;
        return coll->compareUTF8(keys[a], keys[b], st) == UCOL_LESS;
      });
      std::vector<ResultRow> sorted;
      sorted.reserve(rows.size());
      for (size_t k : order) sorted.push_back(std::move(rows[k]));
      rows = std::move(sorted);
      return;
    }
  }
}

// f(0), ..., f(n - 1) in order, worked out in parts side by side: building
// a row walks the entry's folders up to its volume, at places of their own
// in memory.
template <class T, class F>
std::vector<T> inParts(size_t n, const F& f) {
  constexpr size_t kPart = 64;
  std::vector<T> out(n);
  platform::parallelFor((n + kPart - 1) / kPart, [&](size_t p) {
    for (size_t k = p * kPart; k < std::min(n, (p + 1) * kPart); ++k) out[k] = f(k);
  });
  return out;
}

}  // namespace

SearchPipeline::SearchPipeline(ServiceCore& core, const double& searchSeconds, const double& tagScanSeconds)
    : core_(core), searchSeconds_(searchSeconds), tagScanSeconds_(tagScanSeconds) {}

void SearchPipeline::answer(std::function<void(SearchResponse)> completion, SearchResponse r,
                             std::weak_ptr<const void> owner) {
  // Delivered on the main thread, and only while the service and the
  // requester (when it named itself) still exist.
  const bool owned = !sharesNothing(owner);
  core_.onMain([owned, owner = std::move(owner), completion = std::move(completion), r = std::move(r)]() mutable {
    if (owned && owner.expired()) return;
    completion(std::move(r));
  });
}

ResultRow SearchPipeline::rowFor(const FileIndex& ix, int32_t i) const {
  ResultRow r;
  r.idx = i;
  r.name = ix.name(i);
  r.path = ix.path(i);
  r.size = ix.size(i);
  r.modified = ix.modified(i);
  r.isDir = ix.isDir(i);
  r.kind = ix.kind(i);
  r.isOffline = ix.isOffline(i);
  const uint8_t v = ix.vol[i];
  if (v < ix.volumes.size()) r.volumeName = ix.volumes[v].name;
  return r;
}

void SearchPipeline::search(const std::string& text, const FilterState& filters, SortMode sort, int limit,
                             std::function<void(SearchResponse)> completion, std::weak_ptr<const void> owner) {
  const int64_t now = core_.nowSeconds();
  auto folded = std::make_shared<QueryFilter>(QueryFilter::parse(text, now));
  const FacetChoice choice = choiceOf(filters, core_.volumes(), now);
  choice.foldInto(*folded);
  const bool present = !blankText(text);
  const bool sidebar = filters.isActive();
  if (!present && folded->isEmpty()) {
    SearchResponse empty;
    empty.issues = folded->issues;
    completion(std::move(empty));
    return;
  }
  auto textOnly = std::make_shared<QueryFilter>(QueryFilter::parse(text, now));
  // A newer search from the same requester replaces this one.
  std::shared_ptr<std::atomic<uint64_t>> latest;
  uint64_t generation = 0;
  if (!sharesNothing(owner)) {
    std::lock_guard lk(requestersLock_);
    std::erase_if(requesters_, [](const auto& entry) { return entry.first.expired(); });
    auto& slot = requesters_[owner];
    if (!slot) slot = std::make_shared<std::atomic<uint64_t>>(0);
    latest = slot;
    generation = ++*slot;
  }
  // Once the service is gone nobody is left to answer.
  core_.data().async(core_.guarded([this, folded, textOnly, choice, limit, sort, present, sidebar, text, latest,
                                    generation, owner = std::move(owner), completion = std::move(completion)]() mutable {
    // The clock starts when the request gets the queue.
    SearchBudget budget(searchSeconds_, latest, generation);
    SearchResponse r;
    if (budget.superseded()) {
      r.dropped = true;
    } else {
      r = runSearch(folded, limit, sort, present, sidebar, text, textOnly, choice, budget);
    }
    answer(std::move(completion), std::move(r), std::move(owner));
  }));
}

SearchResponse SearchPipeline::runSearch(const std::shared_ptr<QueryFilter>& folded, int limit, SortMode sort,
                                          bool present, bool sidebar, const std::string& text,
                                          const std::shared_ptr<QueryFilter>& textOnly, const FacetChoice& choice,
                                          SearchBudget& budget) {
  const auto t0 = std::chrono::steady_clock::now();
  const std::shared_ptr<FileIndex> ix = core_.index;
  const std::shared_ptr<LiveIndex> live = core_.live;
  SearchResponse dropped;
  dropped.dropped = true;
  // The window asks for 200, 500 or 1000 rows; anything far beyond would
  // only overflow the hit budget below.
  limit = std::clamp(limit, 1, 1'000'000);
  const int hitBudget = 2 * limit > 1000 ? 2 * limit : 1000;

  std::vector<Hit> hits;
  bool tagScanTimedOut = false;
  // The facet count below looks up the same words as the search: the
  // search keeps what it found, with room for the count's larger cap.
  HitMemo memo;
  memo.minCap = kFacetCap;
  if (folded->hasText() || folded->tags.empty()) {
    hits = ix->search(*folded, hitBudget, budget, &memo);
  } else {
    // Tags and no words: test every live entry's tags. The clock is read
    // every 200 entries visited, so a tag that matches nothing cannot keep
    // the data queue busy past the deadline; the request's budget is
    // watched as well.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(tagScanSeconds_);
    BudgetMeter meter(&budget);
    MetaMatcher meta(*ix, *folded, false, &meter);
    const size_t n = ix->count();
    const uint8_t* fl = ix->flags.data();
    for (size_t i = 0; i < n; ++i) {
      if (((i + 1) % kClockEvery == 0 && std::chrono::steady_clock::now() > deadline) || meter.spend()) {
        tagScanTimedOut = true;
        break;
      }
      if (fl[i] & FileIndex::flagDead) continue;
      const auto e = static_cast<int32_t>(i);
      if (!meta(e)) continue;
      hits.push_back(Hit{e, 0, 0, static_cast<int32_t>(ix->nameLen[e])});
      if (hits.size() >= static_cast<size_t>(hitBudget)) break;
    }
  }
  if (budget.superseded()) return dropped;
  const bool cutShort = budget.timedOut();

  if (sort == SortMode::relevance) {
    const auto paths = inParts<std::string>(hits.size(), [&](size_t k) { return ix->path(hits[k].idx); });
    for (size_t k = 0; k < hits.size(); ++k) hits[k].score += Frecency::boost(paths[k]);
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.score > b.score; });
  }
  // Rows of the hits whose entries have not vanished, in hit order. In
  // relevance order the answer keeps the first limit of them as they come,
  // so only those are built; another order sorts them all first.
  const size_t most = sort == SortMode::relevance ? static_cast<size_t>(limit) : SIZE_MAX;
  auto rowsOf = [&](const std::vector<Hit>& found) {
    std::vector<int32_t> kept;
    kept.reserve(std::min(found.size(), most));
    for (const auto& h : found) {
      if (kept.size() >= most) break;
      if (!live || !live->isDead(h.idx)) kept.push_back(h.idx);
    }
    return inParts<ResultRow>(kept.size(), [&](size_t k) { return rowFor(*ix, kept[k]); });
  };
  std::vector<ResultRow> rows = rowsOf(hits);
  sortRows(rows, sort);

  std::optional<std::string> note;
  if (tagScanTimedOut) {
    note = kTagScanNote;
  } else if (cutShort) {
    note = kTimeNote;
  }

  // The retries look further only while time is left.
  if (rows.empty() && present && !sidebar && !budget.stopped()) {
    if (auto converted = LayoutFix::convert(text); converted && *converted != text) {
      const QueryFilter retry = QueryFilter::parse(*converted, core_.nowSeconds());
      auto found = rowsOf(ix->search(retry, limit, budget));
      if (!found.empty()) {
        rows = std::move(found);
        note = std::string("Нашлось в другой раскладке: «") + *converted + "»";
      }
    }
  }
  if (rows.empty() && present && !sidebar && !budget.stopped()) {
    auto found = rowsOf(ix->searchSubsequence(Bytes::lowercased(text), limit, &budget));
    if (!found.empty()) {
      rows = std::move(found);
      note = kFuzzyNote;
    }
  }
  if (budget.superseded()) return dropped;

  SearchResponse r;
  r.milliseconds = msSince(t0);
  // The counts choose entries as the rows do, for each choice the sidebar
  // offers beside the one made.
  r.facets = ix->facetCounts(*textOnly, choice, kFacetCap, &budget, &memo);
  if (budget.superseded()) return dropped;
  if (budget.undecided()) addNote(note, kUndecidedNote);
  if (r.facets.truncated) addNote(note, kApproxNote);
  if (rows.size() > static_cast<size_t>(limit)) rows.resize(static_cast<size_t>(limit));
  r.rows = std::move(rows);
  r.issues = folded->issues;
  r.note = std::move(note);
  return r;
}

void SearchPipeline::findDuplicates(int limit, std::function<void(SearchResponse)> completion,
                                    std::weak_ptr<const void> owner) {
  core_.data().async(core_.guarded([this, limit, owner = std::move(owner), completion = std::move(completion)]() mutable {
    const auto t0 = std::chrono::steady_clock::now();
    const std::shared_ptr<FileIndex> ix = core_.index;
    const std::shared_ptr<LiveIndex> live = core_.live;
    SearchBudget budget(searchSeconds_);
    const auto groups = ix->duplicateGroups(300, &budget);
    SearchResponse r;
    for (const auto& g : groups)
      for (int32_t i : g)
        if (!live || !live->isDead(i)) r.rows.push_back(rowFor(*ix, i));
    r.milliseconds = msSince(t0);
    r.note = "Дубликаты по имени и размеру: файлов — " + std::to_string(r.rows.size()) + ", групп — " +
             std::to_string(groups.size());
    if (budget.timedOut()) {
      addNote(r.note, kDuplicatesTimeNote);
      r.partial = true;
    }
    const size_t cut = static_cast<size_t>(std::max(500, limit));
    if (r.rows.size() > cut) r.rows.resize(cut);
    answer(std::move(completion), std::move(r), std::move(owner));
  }));
}
