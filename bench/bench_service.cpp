// vantrel-bench service: a search through the index service, from the call
// to the completion on the main thread, with rows, facets and notes.
#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "bench/bench.h"
#include "bench/generator.h"
#include "bench/queries.h"
#include "platform/Defaults.h"
#include "platform/Diary.h"
#include "platform/Queues.h"
#include "service/IndexController.h"

namespace {

// Runs each standard query through the index service and records two times per query: the time
// from the call until its completion runs on the main loop, and the search time the answer itself
// reports.
int run(const bench::Args& args) {
  const auto entries = bench::entriesOption(args, 100);
  // An empty result from entriesOption ends the run with exit code 2, the same code the other
  // benchmarks use for bad arguments.
  if (!entries) return 2;
  const int64_t n = *entries;
  const std::string here = bench::scratchDir();
  Diary::setPathForTesting(here + "/bench-service.log");
  platform::Defaults store(here + "/bench-service-settings.json");

  platform::MainLoop loop;
  auto svc = IndexController::make(gen::serviceOptions(here, store));

  // This stopwatch covers generating the index, choosing the query lists and installing the index.
  bench::Stopwatch build;
  auto ix = gen::buildIndex(static_cast<size_t>(n), 42);
  const auto lists = bench::standardQueries(*ix);
  svc->install(ix);
  std::fprintf(stderr, "index of %lld entries ready in %.1f s\n", static_cast<long long>(n), build.seconds());

  std::vector<std::string> queries = lists.words;
  queries.insert(queries.end(), lists.words2.begin(), lists.words2.end());
  queries.insert(queries.end(), lists.multi.begin(), lists.multi.end());

  // Sends one search and spins the main loop until the completion sets done, within runUntil's
  // limit of 120. If the limit passes first, *e2e and *pipeline keep whatever values they held
  // before.
  auto once = [&](const std::string& q, double* e2e, double* pipeline) {
    bool done = false;
    bench::Stopwatch sw;
    svc->search(q, {}, SortMode::relevance, 500, [&](SearchResponse r) {
      *e2e = sw.ms();
      *pipeline = r.milliseconds;
      done = true;
    });
    loop.runUntil([&] { return done; }, 120);
  };
  double e, p;
  once(queries[0], &e, &p);  // warm the pool and caches
  std::vector<double> e2e, pipelineMs;
  // Sums a fraction per query. For example, e = 10 ms and p = 7 ms adds 0.3. At the end the sum is
  // divided by the query count to give a mean.
  double facetShare = 0;
  for (const auto& q : queries) {
    once(q, &e, &p);
    e2e.push_back(e);
    pipelineMs.push_back(p);
    // What the answer took beyond the reported search time is the facet
    // count and the two queue hops.
    facetShare += e > 0 ? (e - p) / e : 0;
  }
  // Takes the median of e2e over [from, to). The queries were appended as words, then words2, then
  // multi, so the ranges passed at 411 select each class.
  auto classP50 = [&](size_t from, size_t to) {
    return bench::percentile(std::vector<double>(e2e.begin() + static_cast<long>(from), e2e.begin() + static_cast<long>(to)), 50);
  };
  const size_t w = lists.words.size(), w2 = lists.words2.size();
  std::fprintf(stderr, "p50 ms by class: words %.1f, 2-byte %.1f, multi %.1f; rows part p50 %.1f ms\n",
               classP50(0, w), classP50(w, w + w2), classP50(w + w2, e2e.size()), bench::percentile(pipelineMs, 50));
  // The tail, slowest first: what p95 is made of.
  std::vector<size_t> order(queries.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  // Sorts the indices by descending e2e, so the first entries are the slowest. The min at 418
  // handles runs with fewer than six queries.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return e2e[a] > e2e[b]; });
  std::fprintf(stderr, "slowest:");
  for (size_t k = 0; k < std::min<size_t>(6, order.size()); ++k)
    std::fprintf(stderr, " «%s» %.1f (rows part %.1f);", queries[order[k]].c_str(), e2e[order[k]], pipelineMs[order[k]]);
  std::fprintf(stderr, "\n");
  std::printf("entries=%lld search_p50_ms=%.2f search_p95_ms=%.2f facets_share=%.2f cores=%d\n",
              static_cast<long long>(n), bench::percentile(e2e, 50), bench::percentile(e2e, 95),
              facetShare / static_cast<double>(queries.size()), platform::activeProcessorCount());
  unlink((here + "/bench-service-settings.json").c_str());
  return 0;
}

// Registers run under the name "service" with its usage text.
bench::Register reg("service", "--entries N", run);

}  // namespace
