#pragma once
// The search road: what happens between a key typed in the search field and
// the rows on display, minus the widgets. It owns the typing debounce, the
// token that tells the current search from stale ones, the re-search after
// index changes, the answer's figures (time, issues, note) and the recording
// of recent queries. The window keeps the widgets: the road tells it when a
// search is due and hands it current answers only.
//
// Its timers run on the clock it is given (the GUI thread's in the
// application, a ManualClock in tests) and it talks to the index service
// through the narrow Service below, so all of it can be driven without a
// window.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "service/Records.h"
#include "service/SearchResponse.h"

class IndexController;

namespace platform {
class Defaults;
}

namespace actions {

class SearchRoad {
 public:
  // What the road asks of the index service.
  class Service {
   public:
    virtual ~Service() = default;
    // Raised whenever a whole new index is swapped in.
    virtual int64_t indexEpoch() const = 0;
    // The completion runs on the road's thread, and not at all once the
    // owner is gone.
    virtual void search(const std::string& text, const FilterState& filters, SortMode sort, int limit,
                        std::function<void(SearchResponse)> completion, std::weak_ptr<const void> owner) = 0;
  };

  // The store takes the recent queries; the shared settings store unless
  // one is given.
  SearchRoad(Service& service, platform::Clock& clock, platform::Defaults* store = nullptr);
  SearchRoad(const SearchRoad&) = delete;
  SearchRoad& operator=(const SearchRoad&) = delete;

  // --- What the road asks of the window.
  // The keys have settled: search with the field's text (a user's search).
  std::function<void()> onTypingSettled;
  // The index changed under the rows on display: search again.
  std::function<void()> onResearchDue;

  // --- Typing. A text that holds a path, a glob or a tag waits longer
  // (350 ms) than a plain word (20 ms); each key starts the wait afresh.
  void typed(std::string_view text);

  // --- One search.
  // A search starts: the token rises (answers to earlier ones are stale
  // from now on) and the index epoch it searches is noted.
  int64_t begin();
  // Asks the service; a current answer's figures are taken in, then it goes
  // to `apply`. Stale answers, and answers after the road is gone, are
  // dropped.
  void send(int64_t token, const std::string& text, const FilterState& filters, int limit,
            std::function<void(SearchResponse)> apply);
  // Rows the window found itself (the recently opened files, duplicates):
  // their figures.
  void shown(double milliseconds, std::optional<std::string> note, std::vector<std::string> issues = {});
  int64_t token() const { return token_; }
  bool current(int64_t token) const { return token == token_; }
  double lastSearchMS() const { return lastSearchMS_; }
  const std::vector<std::string>& issues() const { return issues_; }
  const std::optional<std::string>& note() const { return note_; }
  SortMode sortMode() const { return sortMode_; }
  void setSortMode(SortMode mode) { sortMode_ = mode; }

  // --- The re-search after index changes.
  // A new index swapped in is searched again at once; smaller changes
  // re-search reindexDelay after the first change of a burst, which later
  // changes of the burst do not postpone.
  void indexChanged();
  // Runs the pending re-search now (or one without any pending).
  void researchNow();
  // A search that sees every change so far has just been asked for by
  // other means: a pending re-search has nothing left to do.
  void cancelResearch();
  // The rows on display were asked of the index as it is now.
  void markSearched();
  // When the pending re-search runs; nothing while none is pending.
  std::optional<platform::Clock::TimePoint> researchDue() const { return researchDue_; }
  // Seconds.
  double reindexDelay = 2.0;

  // --- Recent queries. The text, trimmed of spaces and tabs, enters the
  // list recentQueryDelay seconds later unless another query worth
  // remembering came meanwhile (a one-letter text is not).
  void rememberQuery(std::string_view text);
  double recentQueryDelay = 1.5;

  // --- Keeping the selection across a search: the paths of the selected
  // rows and of the row with the focus, and where they are in the new rows.
  struct KeptSelection {
    std::vector<std::string> paths;
    std::optional<std::string> focused;
  };
  static KeptSelection keep(const std::vector<ResultRow>& rows, const std::vector<int>& selected, int focused);
  struct Reselection {
    std::vector<int> rows;  // ascending; empty when none is listed any more
    int focused = -1;       // the focused row, else the first of `rows`
  };
  static Reselection reselect(const KeptSelection& kept, const std::vector<ResultRow>& rows);

  // Spaces and tabs only: other blanks are part of the query.
  static std::string_view trimSpacesTabs(std::string_view text);

 private:
  Service& service_;
  platform::Clock& clock_;
  platform::Defaults* store_;
  // Answers are tied to this: a road that is gone gets none.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);

  int64_t token_ = 0;
  double lastSearchMS_ = 0;
  std::vector<std::string> issues_;
  std::optional<std::string> note_;
  SortMode sortMode_ = SortMode::relevance;

  platform::Timer typing_, research_, recent_;
  std::optional<platform::Clock::TimePoint> researchDue_;
  // The index epoch the rows on display were asked of.
  std::optional<int64_t> searchedEpoch_;
  std::string pendingRecent_;
};

// The road's Service over the application's index service.
class IndexSearchService final : public SearchRoad::Service {
 public:
  explicit IndexSearchService(IndexController& service) : service_(service) {}
  int64_t indexEpoch() const override;
  void search(const std::string& text, const FilterState& filters, SortMode sort, int limit,
              std::function<void(SearchResponse)> completion, std::weak_ptr<const void> owner) override;

 private:
  IndexController& service_;
};

}  // namespace actions
