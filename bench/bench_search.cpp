// vantrel-bench search: what one keystroke's search costs on a generated
// index, beside a single-thread memmem pass and grep over the same names;
// then the slowest answer the index service gives to the hostile lines, and
// how soon a plain search sent right after each is answered.
//
// With --dump FILE it measures nothing and writes instead every answer the
// measured calls give (word, pattern, facet, duplicate and service answers,
// without time limits), so two builds can be proved to answer alike.
#include <string.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "bench/bench.h"
#include "bench/generator.h"
#include "bench/queries.h"
#include "index/Bytes.h"
#include "index/FacetCounts.h"
#include "index/QueryFilter.h"
#include "platform/Defaults.h"
#include "platform/Diary.h"
#include "platform/Queues.h"
#include "service/IndexController.h"

namespace {

constexpr int kLimit = 1000;  // the search pipeline asks for at least 1000 hits

std::vector<double> timeQueries(const FileIndex& ix, const std::vector<std::string>& lines, size_t* hits) {
  std::vector<double> ms;
  for (const auto& line : lines) {
    const QueryFilter f = QueryFilter::parse(line);
    bench::Stopwatch sw;
    const auto r = ix.search(f, kLimit);
    ms.push_back(sw.ms());
    if (hits) *hits += r.size();
  }
  return ms;
}

double memmemPass(const FileIndex& ix, const std::string& needle, size_t* found) {
  const char* base = ix.lowers.data();
  const size_t T = ix.lowers.size();
  bench::Stopwatch sw;
  size_t pos = 0, n = 0;
  while (pos < T) {
    const void* p = memmem(base + pos, T - pos, needle.data(), needle.size());
    if (!p) break;
    ++n;
    pos = static_cast<size_t>(static_cast<const char*>(p) - base) + 1;
  }
  const double ms = sw.ms();
  if (found) *found += n;
  return ms;
}

// Wall time of grep -F -c over the file, in ms; negative when it failed. Its
// output goes to a real file: grep stops at the first match when it sees
// its output is /dev/null.
double timeGrep(const std::string& needle, const std::string& file, const std::string& outFile) {
  const double s = bench::timeProcess({"grep", "-F", "-c", needle, file}, outFile);
  return s < 0 ? -1 : s * 1000.0;
}

double median(std::vector<double> v) { return bench::percentile(std::move(v), 50); }

struct HostileResult {
  double maxMs = 0;       // the slowest answer to a hostile line
  double followMaxMs = 0;  // the slowest plain search sent right after one
};

// Each hostile line through the index service, from the call to the answer
// on the main thread; then each again with a plain search from the same
// window right behind it.
HostileResult runHostile(const std::shared_ptr<FileIndex>& ix, const std::string& dir, const std::string& plain) {
  platform::Defaults store(dir + "/bench-search-settings.json");
  platform::MainLoop loop;
  auto svc = IndexController::make(gen::serviceOptions(dir, store));
  svc->install(ix);
  auto window = std::make_shared<int>(0);
  HostileResult out;
  for (const auto& h : bench::hostileQueries()) {
    std::optional<SearchResponse> answer;
    bench::Stopwatch sw;
    double ms = 0;
    svc->search(h.line, {}, SortMode::relevance, 500, [&](SearchResponse r) {
      ms = sw.ms();
      answer = std::move(r);
    }, window);
    loop.runUntil([&] { return answer.has_value(); }, 120);
    out.maxMs = std::max(out.maxMs, ms);

    bool hostileDone = false;
    std::optional<double> followMs;
    svc->search(h.line, {}, SortMode::relevance, 500, [&](SearchResponse) { hostileDone = true; }, window);
    bench::Stopwatch fw;
    svc->search(plain, {}, SortMode::relevance, 500, [&](SearchResponse) { followMs = fw.ms(); }, window);
    loop.runUntil([&] { return hostileDone && followMs.has_value(); }, 120);
    out.followMaxMs = std::max(out.followMaxMs, followMs.value_or(0));
    std::fprintf(stderr, "hostile %-28s %8.1f ms, %4zu rows, then a plain search %6.1f ms; note: %s%s\n",
                 h.label.c_str(), ms, answer ? answer->rows.size() : 0, followMs.value_or(-1),
                 answer && answer->note ? answer->note->c_str() : "-",
                 answer && !answer->issues.empty() ? (" | " + answer->issues.back()).c_str() : "");
  }
  svc.reset();
  unlink((dir + "/bench-search-settings.json").c_str());
  return out;
}

// The regular expression and glob the measure times.
const std::string kRegexLine = "/^(pro|re)port.*\\d{3}[^a-z]*$/";
const std::string kGlobLine = "*final*2?1*.pdf";

void dumpHits(std::FILE* out, const char* what, const std::string& line, const std::vector<Hit>& hits) {
  std::fprintf(out, "%s %s: %zu\n", what, line.c_str(), hits.size());
  for (const auto& h : hits) std::fprintf(out, " %d %d %d %d\n", h.idx, h.score, h.start, h.nameLen);
}

void dumpFacets(std::FILE* out, const std::string& line, const FacetCounts& f) {
  std::fprintf(out, "facets %s: total %lld truncated %d\n", line.c_str(), static_cast<long long>(f.total),
               f.truncated ? 1 : 0);
  for (const auto& [k, v] : f.kinds) std::fprintf(out, " kind %d %lld\n", k.position(), static_cast<long long>(v));
  for (const auto& [k, v] : f.sizeBuckets) std::fprintf(out, " size %d %lld\n", k, static_cast<long long>(v));
  for (const auto& [k, v] : f.dateBuckets) std::fprintf(out, " date %d %lld\n", k, static_cast<long long>(v));
  for (const auto& [k, v] : f.volumes) std::fprintf(out, " volume %d %lld\n", k, static_cast<long long>(v));
}

// Writes every answer of the measured calls over the index; returns the
// number of answers written.
size_t writeDump(const std::shared_ptr<FileIndex>& ix, const std::string& dir, const std::string& path) {
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (!out) return 0;
  size_t answers = 0;
  // Names and their lowercased twins, as one checksum each.
  uint64_t nameSum = 1469598103934665603ull, lowerSum = nameSum;
  for (size_t i = 0; i < ix->count(); ++i) {
    for (unsigned char c : ix->rawName(static_cast<int32_t>(i))) nameSum = (nameSum ^ c) * 1099511628211ull;
    for (unsigned char c : ix->rawLower(static_cast<int32_t>(i))) lowerSum = (lowerSum ^ c) * 1099511628211ull;
    nameSum = (nameSum ^ 0xff) * 1099511628211ull;
    lowerSum = (lowerSum ^ 0xff) * 1099511628211ull;
  }
  std::fprintf(out, "entries %zu names %016llx lowers %016llx\n", ix->count(),
               static_cast<unsigned long long>(nameSum), static_cast<unsigned long long>(lowerSum));

  const auto lists = bench::standardQueries(*ix);
  std::vector<std::string> lines = lists.words;
  lines.insert(lines.end(), lists.words2.begin(), lists.words2.end());
  lines.insert(lines.end(), lists.multi.begin(), lists.multi.end());
  const auto letters = bench::needles(*ix, lists.words.size(), 1, 1, 15);
  for (size_t k = 0; k < lists.words.size(); ++k) lines.push_back(lists.words[k] + " /" + letters[k]);
  const std::vector<std::string> patterns = {
      kRegexLine, kGlobLine, "/\\d{4}/", "*.pdf", "*2?1*", "*Final*", "/[а-я]+\\.txt$/", "*.pdf size:>1mb",
      "/^re/ " + lists.words[0], "*." + letters[0] + "*"};
  for (const auto& line : lines) {
    dumpHits(out, "search", line, ix->search(QueryFilter::parse(line), kLimit));
    ++answers;
  }
  for (const auto& line : patterns) {
    dumpHits(out, "pattern", line, ix->search(QueryFilter::parse(line), kLimit));
    ++answers;
  }
  std::vector<std::string> facetLines = {"size:>=0", "e", "size:>=0 kind:pdf"};
  facetLines.insert(facetLines.end(), lines.begin(), lines.end());
  facetLines.insert(facetLines.end(), patterns.begin(), patterns.end());
  for (const auto& line : facetLines) {
    dumpFacets(out, line, ix->facetCounts(QueryFilter::parse(line)));
    ++answers;
  }
  for (const int most : {300, 20'000}) {
    const auto groups = ix->duplicateGroups(most);
    std::fprintf(out, "duplicates %d: %zu\n", most, groups.size());
    for (const auto& g : groups) {
      for (int32_t i : g) std::fprintf(out, " %d", i);
      std::fputc('\n', out);
    }
    ++answers;
  }

  // The same lines through the index service: rows, facets and notes.
  platform::Defaults store(dir + "/bench-search-settings.json");
  platform::MainLoop loop;
  auto svc = IndexController::make(gen::serviceOptions(dir, store));
  svc->searchSeconds = 1e6;
  svc->install(ix);
  std::vector<std::string> serviceLines = lines;
  serviceLines.insert(serviceLines.end(), patterns.begin(), patterns.end());
  for (const auto& line : serviceLines) {
    std::optional<SearchResponse> answer;
    svc->search(line, {}, SortMode::relevance, 500, [&](SearchResponse r) { answer = std::move(r); });
    loop.runUntil([&] { return answer.has_value(); }, 1e6);
    std::fprintf(out, "service %s: %zu rows, note %s\n", line.c_str(), answer->rows.size(),
                 answer->note ? answer->note->c_str() : "-");
    for (const auto& r : answer->rows) std::fprintf(out, " %d %s\n", r.idx, r.path.c_str());
    for (const auto& issue : answer->issues) std::fprintf(out, " issue %s\n", issue.c_str());
    dumpFacets(out, line, answer->facets);
    ++answers;
  }
  svc.reset();
  unlink((dir + "/bench-search-settings.json").c_str());
  std::fclose(out);
  return answers;
}

int run(const bench::Args& args) {
  const int64_t n = args.getInt("entries", 1'000'000);
  if (n < 100) {
    std::fprintf(stderr, "--entries must be at least 100\n");
    return 2;
  }
  const std::string dir = bench::scratchDir();
  Diary::setPathForTesting(dir + "/bench-search.log");
  unlink(Diary::path().c_str());

  bench::Stopwatch build;
  const auto ix = gen::buildIndex(static_cast<size_t>(n), 42);
  std::fprintf(stderr, "index of %lld entries built in %.1f s (%zu name bytes)\n", static_cast<long long>(n),
               build.seconds(), ix->lowers.size());
  if (const auto dump = args.get("dump")) {
    // No answer may be cut by the clock: a cut answer depends on the speed
    // being compared.
    FileIndex::searchSeconds = 1e6;
    const size_t answers = writeDump(ix, dir, *dump);
    if (answers == 0) {
      std::fprintf(stderr, "cannot write %s\n", dump->c_str());
      return 1;
    }
    std::printf("entries=%lld dump=%s answers=%zu\n", static_cast<long long>(n), dump->c_str(), answers);
    return 0;
  }

  const auto lists = bench::standardQueries(*ix);
  const auto& words = lists.words;
  const auto& words2 = lists.words2;
  const auto& multi = lists.multi;
  timeQueries(*ix, {words[0], words[1]}, nullptr);  // warm the worker pool and caches

  // A word and a one-letter path fragment ("/r"): the fragment is decided
  // folder by folder.
  std::vector<std::string> fragmentLines;
  const auto letters = bench::needles(*ix, words.size(), 1, 1, 15);
  for (size_t k = 0; k < words.size(); ++k) fragmentLines.push_back(words[k] + " /" + letters[k]);

  size_t wordHits = 0, word2Hits = 0, multiHits = 0, fragmentHits = 0;
  const auto wordMs = timeQueries(*ix, words, &wordHits);
  const auto word2Ms = timeQueries(*ix, words2, &word2Hits);
  const auto multiMs = timeQueries(*ix, multi, &multiHits);
  const auto fragmentMs = timeQueries(*ix, fragmentLines, &fragmentHits);

  const std::string& regexLine = kRegexLine;
  const std::string& globLine = kGlobLine;
  const auto regexFilter = QueryFilter::parse(regexLine);
  bench::Stopwatch rs;
  const auto regexHits = ix->search(regexFilter, kLimit);
  const double regexMs = rs.ms();
  const auto globFilter = QueryFilter::parse(globLine);
  bench::Stopwatch gs;
  const auto globHits = ix->search(globFilter, kLimit);
  const double globMs = gs.ms();

  // Facets for a query that every entry matches (the sidebar's cap applies),
  // and for a common one-letter word.
  const auto allFilter = QueryFilter::parse("size:>=0");
  bench::Stopwatch fs;
  const auto facets = ix->facetCounts(allFilter);
  const double facetsMs = fs.ms();
  bench::Stopwatch fw;
  const auto wordFacets = ix->facetCounts(QueryFilter::parse("e"));
  const double wordFacetsMs = fw.ms();

  bench::Stopwatch ds;
  const auto groups = ix->duplicateGroups(300);
  const double dupsMs = ds.ms();

  std::vector<double> memmemMs;
  size_t memmemFound = 0;
  for (size_t k = 0; k < 10; ++k) memmemMs.push_back(memmemPass(*ix, words[k], &memmemFound));

  // grep over the same lowercased names, one per line, whole process.
  const std::string namesFile = dir + "/bench-search-names.txt";
  double grepMs = -1;
  {
    std::ofstream out(namesFile, std::ios::binary | std::ios::trunc);
    std::string line;
    for (size_t i = 0; i < ix->count(); ++i) {
      const auto low = ix->rawLower(static_cast<int32_t>(i));
      out.write(low.data(), static_cast<std::streamsize>(low.size()));
      out.put('\n');
    }
  }
  {
    std::vector<double> runs;
    const std::string outFile = dir + "/bench-search-grep.out";
    timeGrep(words[0], namesFile, outFile);  // page cache
    for (size_t k = 0; k < 5; ++k) {
      const double ms = timeGrep(words[k], namesFile, outFile);
      if (ms >= 0) runs.push_back(ms);
    }
    if (!runs.empty()) grepMs = median(runs);
    unlink(namesFile.c_str());
    unlink(outFile.c_str());
  }

  const bool stopped = Diary::path().size() && [] {
    std::ifstream in(Diary::path());
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.find("остановлен по времени") != std::string::npos;
  }();
  unlink(Diary::path().c_str());

  // The letter-subsequence fallback over every multi-word line, as the
  // service runs it when nothing else matched.
  std::vector<double> fuzzyMs;
  for (const auto& line : multi) {
    bench::Stopwatch sw;
    ix->searchSubsequence(Bytes::lowercased(line), kLimit);
    fuzzyMs.push_back(sw.ms());
  }

  const HostileResult hostile = runHostile(ix, dir, words[0]);
  unlink(Diary::path().c_str());

  std::fprintf(stderr,
               "word: %zu queries, %zu hits; word2: %zu hits; multi p50 %.2f ms p95 %.2f ms, %zu hits\n"
               "regex %s: %zu hits%s; glob %s: %zu hits\n"
               "facets(all): total %lld truncated %d; facets(\"e\") %.1f ms total %lld truncated %d\n"
               "duplicates: %zu groups; memmem found %zu; fragment lines: %zu hits, p95 %.2f ms\n",
               words.size(), wordHits, word2Hits, bench::percentile(multiMs, 50), bench::percentile(multiMs, 95),
               multiHits, regexLine.c_str(), regexHits.size(), stopped ? " (STOPPED AT THE DEADLINE)" : "",
               globLine.c_str(), globHits.size(), static_cast<long long>(facets.total), facets.truncated ? 1 : 0,
               wordFacetsMs, static_cast<long long>(wordFacets.total), wordFacets.truncated ? 1 : 0, groups.size(), memmemFound,
               fragmentHits, bench::percentile(fragmentMs, 95));
  std::printf(
      "entries=%lld word_p50_ms=%.2f word_p95_ms=%.2f word2_p50_ms=%.2f regex_ms=%.1f glob_ms=%.1f facets_ms=%.1f "
      "dups_ms=%.1f memmem_1t_ms=%.2f grep_ms=%.1f fragment_p50_ms=%.2f fuzzy_p50_ms=%.2f hostile_max_ms=%.0f "
      "follow_max_ms=%.1f cores=%d\n",
      static_cast<long long>(n), bench::percentile(wordMs, 50), bench::percentile(wordMs, 95),
      bench::percentile(word2Ms, 50), regexMs, globMs, facetsMs, dupsMs, median(memmemMs), grepMs,
      bench::percentile(fragmentMs, 50), bench::percentile(fuzzyMs, 50), hostile.maxMs, hostile.followMaxMs, platform::activeProcessorCount());
  return 0;
}

bench::Register reg("search", "--entries N [--dump FILE]", run);

}  // namespace
