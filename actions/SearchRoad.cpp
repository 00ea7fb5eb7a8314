#include "actions/SearchRoad.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <unordered_set>

#include "actions/QueryLists.h"
#include "service/IndexController.h"

namespace actions {

namespace {

using namespace std::chrono_literals;

}  // namespace

SearchRoad::SearchRoad(Service& service, platform::Clock& clock, platform::Defaults* store)
    : service_(service), clock_(clock), store_(store) {}

std::string_view SearchRoad::trimSpacesTabs(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// ---------------------------------------------------------------- typing

void SearchRoad::typed(std::string_view text) {
  const bool slow = text.find('/') != text.npos || text.find('*') != text.npos || text.find("tag:") != text.npos;
  typing_ = clock_.schedule(slow ? 350ms : 20ms, [this] {
    if (onTypingSettled) onTypingSettled();
  });
}

// ---------------------------------------------------------------- one search

int64_t SearchRoad::begin() {
  searchedEpoch_ = service_.indexEpoch();
  return ++token_;
}

void SearchRoad::send(int64_t token, const std::string& text, const FilterState& filters, int limit,
                      std::function<void(SearchResponse)> apply) {
  service_.search(
      text, filters, sortMode_, limit,
      [this, alive = std::weak_ptr<int>(alive_), token, apply = std::move(apply)](SearchResponse response) {
        if (!alive.lock() || !current(token)) return;
        lastSearchMS_ = response.milliseconds;
        issues_ = std::move(response.issues);
        note_ = std::move(response.note);
        apply(std::move(response));
      },
      std::weak_ptr<const void>(alive_));
}

void SearchRoad::shown(double milliseconds, std::optional<std::string> note, std::vector<std::string> issues) {
  lastSearchMS_ = milliseconds;
  note_ = std::move(note);
  issues_ = std::move(issues);
}

// ---------------------------------------------------------------- re-search

void SearchRoad::indexChanged() {
  // A whole new index (a rescan swapped in, a volume dropped): the rows on
  // display were found in the one before, so they may all be wrong.
  if (searchedEpoch_ && *searchedEpoch_ != service_.indexEpoch()) {
    researchNow();
    return;
  }
  // A burst of small changes costs one re-search, reindexDelay after its
  // first change; that re-search sees every change signalled before it
  // runs, so later ones neither postpone it nor need one of their own. A
  // change after it started waits for the next. So at most one re-search
  // runs per delay, and no change waits longer than one delay, however
  // busy the disk.
  if (research_.pending()) return;
  const auto delay = platform::Clock::seconds(reindexDelay);
  researchDue_ = clock_.now() + delay;
  research_ = clock_.schedule(delay, [this] { researchNow(); });
}

void SearchRoad::researchNow() {
  cancelResearch();
  if (onResearchDue) onResearchDue();
}

void SearchRoad::cancelResearch() {
  research_.cancel();
  researchDue_.reset();
}

void SearchRoad::markSearched() { searchedEpoch_ = service_.indexEpoch(); }

// ---------------------------------------------------------------- recent queries

void SearchRoad::rememberQuery(std::string_view text) {
  const std::string_view trimmed = trimSpacesTabs(text);
  if (!QueryLists::worthRemembering(trimmed)) return;
  pendingRecent_ = std::string(trimmed);
  recent_ = clock_.schedule(platform::Clock::seconds(recentQueryDelay), [this] {
    if (store_)
      QueryLists(*store_).rememberQuery(pendingRecent_);
    else
      QueryLists().rememberQuery(pendingRecent_);
  });
}

// ---------------------------------------------------------------- selection

SearchRoad::KeptSelection SearchRoad::keep(const std::vector<ResultRow>& rows, const std::vector<int>& selected,
                                           int focused) {
  KeptSelection kept;
  const auto listed = [&](int r) { return r >= 0 && static_cast<size_t>(r) < rows.size(); };
  for (const int r : selected)
    if (listed(r)) kept.paths.push_back(rows[static_cast<size_t>(r)].path);
  if (!kept.paths.empty() && listed(focused)) kept.focused = rows[static_cast<size_t>(focused)].path;
  return kept;
}

SearchRoad::Reselection SearchRoad::reselect(const KeptSelection& kept, const std::vector<ResultRow>& rows) {
  Reselection out;
  if (kept.paths.empty()) return out;
  const std::unordered_set<std::string_view> wanted(kept.paths.begin(), kept.paths.end());
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!wanted.count(rows[i].path)) continue;
    out.rows.push_back(static_cast<int>(i));
    if (kept.focused && rows[i].path == *kept.focused) out.focused = static_cast<int>(i);
  }
  if (out.focused < 0 && !out.rows.empty()) out.focused = out.rows.front();
  return out;
}

// ---------------------------------------------------------------- the service

int64_t IndexSearchService::indexEpoch() const { return service_.indexEpoch(); }

void IndexSearchService::search(const std::string& text, const FilterState& filters, SortMode sort, int limit,
                                std::function<void(SearchResponse)> completion, std::weak_ptr<const void> owner) {
  service_.search(text, filters, sort, limit, std::move(completion), std::move(owner));
}

}  // namespace actions
