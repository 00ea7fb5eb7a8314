// The search pipeline under lines that once held the data queue for seconds
// or minutes, on a generated index of a million entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "bench/generator.h"
#include "bench/queries.h"
#include "platform/Defaults.h"
#include "platform/Diary.h"
#include "platform/Queues.h"
#include "service/IndexController.h"
#include "support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

bool contains(const std::optional<std::string>& note, const std::string& part) {
  return note && note->find(part) != std::string::npos;
}

class HostileLines : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { index_ = gen::buildIndex(1'000'000, 42); }
  static void TearDownTestSuite() { index_.reset(); }

  void SetUp() override {
    Diary::setPathForTesting(dir / "app.log");
    svc = IndexController::make(gen::serviceOptions(dir.path(), store));
    svc->install(index_);
  }
  void TearDown() override {
    std::weak_ptr<IndexController> gone = svc;
    svc.reset();
    for (int k = 0; k < 3000 && !gone.expired(); ++k) loop.runFor(0.01);
  }

  // One request; its answer and the time from the call to the answer.
  struct Answer {
    std::optional<SearchResponse> response;
    double ms = -1;
  };
  void send(const std::string& line, Answer& into, std::weak_ptr<const void> owner) {
    const auto t0 = Clock::now();
    svc->search(line, {}, SortMode::relevance, 500, [&into, t0](SearchResponse r) {
      into.ms = msSince(t0);
      into.response = std::move(r);
    }, std::move(owner));
  }
  void wait(const std::vector<Answer*>& answers) {
    ASSERT_TRUE(loop.runUntil([&] {
      return std::all_of(answers.begin(), answers.end(), [](Answer* a) { return a->response.has_value(); });
    }, 60));
  }

  static inline std::shared_ptr<FileIndex> index_;
  TempDir dir;
  platform::Defaults store{dir / "settings.json"};
  platform::MainLoop loop;
  std::shared_ptr<IndexController> svc;
  // A plain word that a keystroke might add: cheap, and found.
  const std::string plain = "report";
};

}  // namespace

TEST_F(HostileLines, EachIsAnsweredAndAPlainSearchRightAfterReplacesIt) {
  const std::string tooLong = "Запрос слишком длинный: учтены первые 64 условия";
  const std::string tooComplex = "Выражение слишком сложное: часть имён не проверена";
  auto window = std::make_shared<int>(0);
  for (const auto& h : bench::hostileQueries()) {
    // Alone, the request is answered in full (how soon is measured by
    // `vantrel-bench search`: hostile_max_ms).
    Answer alone;
    send(h.line, alone, window);
    wait({&alone});
    EXPECT_FALSE(alone.response->dropped) << h.label;
    const bool pasted = h.label.find("000 ") != std::string::npos;  // 10000 words, 2000 fragments...
    EXPECT_EQ(std::count(alone.response->issues.begin(), alone.response->issues.end(), tooLong), pasted ? 1 : 0)
        << h.label;
    EXPECT_EQ(contains(alone.response->note, tooComplex), h.label == "back reference") << h.label;

    // A plain search typed right after it replaces it: the hostile request
    // stops and is answered as dropped, the plain one is answered in full
    // (how soon: follow_max_ms of `vantrel-bench search`).
    Answer replaced, next;
    send(h.line, replaced, window);
    send(plain, next, window);
    wait({&replaced, &next});
    EXPECT_TRUE(replaced.response->dropped) << h.label;
    EXPECT_TRUE(replaced.response->rows.empty()) << h.label;
    EXPECT_FALSE(next.response->dropped) << h.label;
    EXPECT_FALSE(next.response->rows.empty()) << h.label;
  }
}

TEST_F(HostileLines, OnlyTheSameRequestersNewerSearchReplacesOne) {
  svc->searchSeconds = 0.3;  // the slow line runs into it either way
  auto a = std::make_shared<int>(0), b = std::make_shared<int>(0);
  const std::string slow = "/(*NO_JIT)(*NO_START_OPT)(?:.|.)*#$/";
  Answer a1, b1, anonymous, a2, a3;
  send(slow, a1, a);           // running when the others come
  send(slow, b1, b);           // another window's: runs to its own end
  send(slow, anonymous, {});   // no requester named: never replaced
  send("report final", a2, a);  // replaced before it starts
  send(plain, a3, a);
  wait({&a1, &b1, &anonymous, &a2, &a3});
  EXPECT_TRUE(a1.response->dropped);
  EXPECT_TRUE(a2.response->dropped);
  EXPECT_FALSE(a3.response->dropped);
  EXPECT_FALSE(a3.response->rows.empty());
  for (const Answer* kept : {&b1, &anonymous}) {
    EXPECT_FALSE(kept->response->dropped);
    // It ran into the deadline and says so.
    EXPECT_TRUE(contains(kept->response->note, "Поиск остановлен по времени — показана часть совпадений, уточните запрос"));
  }
  // Answers keep the order of the requests.
  EXPECT_LT(a1.ms, b1.ms);
  EXPECT_LT(anonymous.ms, a3.ms);
}
