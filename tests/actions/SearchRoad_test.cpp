// The search road without a window: a fake index service that answers when
// the test says so, and a manual clock.
#include "actions/SearchRoad.h"

#include <gtest/gtest.h>

#include "actions/QueryLists.h"
#include "platform/Defaults.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using actions::SearchRoad;

struct FakeService final : SearchRoad::Service {
  struct Request {
    std::string text;
    SortMode sort = SortMode::relevance;
    int limit = 0;
    std::function<void(SearchResponse)> completion;
    std::weak_ptr<const void> owner;
  };
  int64_t epoch = 0;
  std::vector<Request> requests;

  int64_t indexEpoch() const override { return epoch; }
  void search(const std::string& text, const FilterState&, SortMode sort, int limit,
              std::function<void(SearchResponse)> completion, std::weak_ptr<const void> owner) override {
    requests.push_back({text, sort, limit, std::move(completion), std::move(owner)});
  }
  // Answers as the index service does: never to an owner that is gone.
  void answer(size_t i, SearchResponse response) {
    if (!requests.at(i).owner.expired()) requests.at(i).completion(std::move(response));
  }
};

class SearchRoadTest : public ::testing::Test {
 protected:
  SearchRoadTest() {
    road->onTypingSettled = [this] { settled += 1; };
    road->onResearchDue = [this] {
      researched += 1;
      road->begin();
    };
  }

  TempDir dir;
  platform::Defaults store{dir / "settings.json"};
  platform::ManualClock clock;
  FakeService service;
  std::unique_ptr<SearchRoad> road = std::make_unique<SearchRoad>(service, clock, &store);
  int settled = 0;
  int researched = 0;
};

TEST_F(SearchRoadTest, KeysSettleAfterTheirTextsWait) {
  const std::pair<const char*, std::chrono::milliseconds> cases[] = {
      {"rep", 20ms}, {"docs/", 350ms}, {"re*", 350ms}, {"tag:red", 350ms}, {"TAG:red", 20ms}, {"", 20ms},
  };
  for (const auto& [text, wait] : cases) {
    settled = 0;
    road->typed(text);
    clock.advance(wait - 1ms);
    EXPECT_EQ(settled, 0) << text;
    clock.advance(1ms);
    EXPECT_EQ(settled, 1) << text;
    clock.advance(1s);
    EXPECT_EQ(settled, 1) << text;
  }
  // Each key starts the wait afresh.
  settled = 0;
  road->typed("r");
  clock.advance(15ms);
  road->typed("re");
  clock.advance(15ms);
  EXPECT_EQ(settled, 0);
  clock.advance(5ms);
  EXPECT_EQ(settled, 1);
}

TEST_F(SearchRoadTest, OnlyTheCurrentAnswerIsApplied) {
  std::vector<std::string> applied;
  auto apply = [&](const char* name) { return [&applied, name](SearchResponse) { applied.push_back(name); }; };
  road->setSortMode(SortMode::size);
  const int64_t first = road->begin();
  road->send(first, "so", {}, 100, apply("first"));
  const int64_t second = road->begin();
  road->send(second, "song", {}, 100, apply("second"));
  ASSERT_EQ(service.requests.size(), 2u);
  EXPECT_EQ(service.requests[1].text, "song");
  EXPECT_EQ(service.requests[1].sort, SortMode(SortMode::size));
  EXPECT_EQ(service.requests[1].limit, 100);
  EXPECT_TRUE(road->current(second));
  EXPECT_FALSE(road->current(first));

  SearchResponse stale;
  stale.milliseconds = 7;
  stale.note = "stale";
  service.answer(0, stale);
  EXPECT_TRUE(applied.empty());
  EXPECT_EQ(road->lastSearchMS(), 0);
  EXPECT_EQ(road->note(), std::nullopt);

  SearchResponse fresh;
  fresh.milliseconds = 3;
  fresh.issues = {"a problem"};
  fresh.note = "note";
  service.answer(1, fresh);
  EXPECT_EQ(applied, std::vector<std::string>{"second"});
  EXPECT_EQ(road->lastSearchMS(), 3);
  EXPECT_EQ(road->issues(), std::vector<std::string>{"a problem"});
  EXPECT_EQ(road->note(), std::optional<std::string>("note"));

  // Rows the window found itself replace the figures.
  road->shown(0, std::nullopt);
  EXPECT_EQ(road->lastSearchMS(), 0);
  EXPECT_TRUE(road->issues().empty());
  EXPECT_EQ(road->note(), std::nullopt);

  // A road that is gone gets no answer.
  const int64_t third = road->begin();
  road->send(third, "late", {}, 100, apply("third"));
  road.reset();
  service.answer(2, SearchResponse{});
  EXPECT_EQ(applied.size(), 1u);
}

TEST_F(SearchRoadTest, ChangesAreSearchedAgainWithinOneDelay) {
  road->reindexDelay = 2.0;
  road->begin();
  const auto start = clock.now();
  // A burst: the first change sets the time, later ones neither postpone it
  // nor add a re-search.
  road->indexChanged();
  EXPECT_EQ(road->researchDue(), std::optional(start + 2s));
  for (int i = 0; i < 3; ++i) {
    clock.advance(600ms);
    road->indexChanged();
  }
  EXPECT_EQ(road->researchDue(), std::optional(start + 2s));
  clock.advance(2s - 1800ms - 1ms);
  EXPECT_EQ(researched, 0);
  clock.advance(1ms);
  EXPECT_EQ(researched, 1);
  EXPECT_EQ(road->researchDue(), std::nullopt);

  // Right after it, a change waits one delay.
  clock.advance(300ms);
  road->indexChanged();
  EXPECT_EQ(road->researchDue(), std::optional(clock.now() + 2s));
  // A search that saw the changes by other means leaves nothing to do.
  road->cancelResearch();
  EXPECT_EQ(road->researchDue(), std::nullopt);
  clock.advance(10s);
  EXPECT_EQ(researched, 1);

  // A whole new index is searched again at once, with no timer left behind.
  service.epoch += 1;
  road->indexChanged();
  EXPECT_EQ(researched, 2);
  EXPECT_EQ(road->researchDue(), std::nullopt);
  // Its search noted the new epoch: the next change waits again.
  road->indexChanged();
  EXPECT_EQ(researched, 2);
  EXPECT_NE(road->researchDue(), std::nullopt);
  // A list shown without a search (duplicates) notes the epoch too.
  road->cancelResearch();
  service.epoch += 1;
  road->markSearched();
  road->indexChanged();
  EXPECT_EQ(researched, 2);
}

TEST_F(SearchRoadTest, RecentQueriesEnterTheListWhenTheyStood) {
  QueryLists lists(store);
  road->rememberQuery("a");
  road->rememberQuery("\t ");
  clock.advance(10s);
  EXPECT_TRUE(lists.recentQueries().empty());

  road->rememberQuery(" ab\t");
  clock.advance(1499ms);
  EXPECT_TRUE(lists.recentQueries().empty());
  clock.advance(1ms);
  EXPECT_EQ(lists.recentQueries(), std::vector<std::string>{"ab"});

  // A newer query within the delay takes the place of the older; one not
  // worth remembering does not.
  road->rememberQuery("cd");
  clock.advance(1s);
  road->rememberQuery("cde");
  road->rememberQuery("c");
  clock.advance(1499ms);
  EXPECT_EQ(lists.recentQueries(), std::vector<std::string>{"ab"});
  clock.advance(1ms);
  EXPECT_EQ(lists.recentQueries(), (std::vector<std::string>{"cde", "ab"}));
}

TEST(SearchRoadSelection, SelectedPathsAreFoundWhereTheyMoved) {
  auto rows = [](std::vector<std::string> paths) {
    std::vector<ResultRow> out;
    for (auto& p : paths) out.push_back(ResultRow{.path = std::move(p)});
    return out;
  };
  const auto before = rows({"/a", "/b", "/c", "/d"});
  struct Case {
    const char* name;
    std::vector<int> selected;
    int focused;
    std::vector<std::string> after;
    std::vector<int> rows;
    int focusedAfter;
  };
  const Case cases[] = {
      {"moved, focus kept", {1, 3}, 3, {"/x", "/d", "/a", "/b"}, {1, 3}, 1},
      {"focused row gone: the first kept", {1, 2}, 2, {"/b", "/x"}, {0}, 0},
      {"none left", {0}, 0, {"/x", "/y"}, {}, -1},
      {"nothing selected", {}, -1, {"/a"}, {}, -1},
      {"rows out of range ignored", {-1, 9, 2}, 9, {"/c", "/a"}, {0}, 0},
  };
  for (const Case& c : cases) {
    const auto kept = SearchRoad::keep(before, c.selected, c.focused);
    const auto again = SearchRoad::reselect(kept, rows(c.after));
    EXPECT_EQ(again.rows, c.rows) << c.name;
    EXPECT_EQ(again.focused, c.focusedAfter) << c.name;
  }
}

}  // namespace
