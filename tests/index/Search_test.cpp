#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <tuple>

#include "bench/generator.h"
#include "index/FacetChoice.h"
#include "index/FacetCounts.h"
#include "index/FileIndex.h"
#include "index/FixedZone.h"
#include "index/GlobMatcher.h"
#include "index/LocalCalendar.h"
#include "index/QueryFilter.h"
#include "index/SearchBudget.h"
#include "index/TinyIndex.h"
#include "platform/Diary.h"
#include "support/TempDir.h"

namespace {

std::vector<Hit> search(const TinyIndex& t, std::string_view q, int limit = 100) {
  return t.ix->search(QueryFilter::parse(q), limit);
}

std::vector<int32_t> ids(const std::vector<Hit>& hits) {
  std::vector<int32_t> out;
  for (const auto& h : hits) out.push_back(h.idx);
  return out;
}

int32_t scoreOf(const std::vector<Hit>& hits, int32_t idx) {
  for (const auto& h : hits)
    if (h.idx == idx) return h.score;
  ADD_FAILURE() << "no hit for entry " << idx;
  return 0;
}

TEST(WordSearch, ScoresAndOrder) {
  TinyIndex t;
  const auto inside = t.add("abcreport");    // 9 bytes, at 3
  const auto prefix = t.add("report1234");   // 10 bytes, at 0
  const auto folder = t.dir("report");
  const auto exact = t.add("report");
  const auto hits = search(t, "report");
  EXPECT_EQ(ids(hits), (std::vector<int32_t>{exact, folder, prefix, inside}));
  EXPECT_EQ(scoreOf(hits, exact), 60'000);
  EXPECT_EQ(scoreOf(hits, folder), 59'950);
  EXPECT_EQ(scoreOf(hits, prefix), 39'990);
  EXPECT_EQ(scoreOf(hits, inside), 19'973);
  EXPECT_EQ(hits.back().start, 3);
  EXPECT_EQ(hits.back().nameLen, 9);

  const auto two = search(t, "report rep");
  EXPECT_EQ(scoreOf(two, exact), 60'500);
  EXPECT_EQ(scoreOf(two, inside), 20'473);
  EXPECT_TRUE(search(t, "report", 0).empty());
  EXPECT_EQ(search(t, "report", 2).size(), 2u);
}

TEST(WordSearch, HugeLimitsStillFind) {
  // The candidate cap is a hundred times the limit: it must not wrap around.
  TinyIndex t;
  const auto a = t.add("report.txt");
  const auto b = t.add("old report");
  for (const int limit : {21'474'836, 21'474'837, 30'000'000, 2'147'483'647})
    EXPECT_EQ(ids(search(t, "report", limit)), (std::vector<int32_t>{a, b})) << limit;
}

TEST(WordSearch, AlternativesSetTheLongestLength) {
  TinyIndex t;
  const auto abc = t.add("abc");
  const auto xyz = t.add("qxyz");
  const auto hits = search(t, "ab|xyz");
  EXPECT_EQ(scoreOf(hits, abc), 60'000);  // starts with "ab", length 3 = the longest term
  EXPECT_EQ(scoreOf(hits, xyz), 20'000 - 8 - 3);
  // The start kept is that of the longest alternative that found the entry.
  TinyIndex u;
  const auto both = u.add("xxabyyy");
  EXPECT_EQ(search(u, "ab|yyy").at(0).start, 4);
  EXPECT_EQ(scoreOf(search(u, "ab|yyy"), both), 20'000 - 14 - 12);
}

TEST(WordSearch, TiesGoToShorterNamesThenIndexOrder) {
  TinyIndex t;
  const auto longer = t.add("xxfooxxxxx");  // n 10, at 2: 19,974
  const auto shorter = t.add("xxxxfoo");    // n 7, at 4: 19,974
  const auto twinA = t.add("zzfoozzzzz");
  EXPECT_EQ(ids(search(t, "foo")), (std::vector<int32_t>{shorter, longer, twinA}));
}

TEST(WordSearch, ConditionsOnCandidates) {
  FixedZone zone;
  TinyIndex t;
  const auto docs = t.dir("Docs");
  const auto pdf = t.add("plan.pdf", docs, false, 500, 100);
  const auto txt = t.add("plan.txt", docs, false, 100, 200);
  const auto dead = t.add("plan-old.pdf", docs);
  const auto tmp = t.add("plan.tmp.pdf", 0);
  const auto hidden = t.add(".plan", 0);
  t.kill(dead);
  EXPECT_EQ(ids(search(t, "plan ext:pdf")), (std::vector<int32_t>{pdf, tmp}));
  EXPECT_EQ(ids(search(t, "plan !tmp ext:pdf")), (std::vector<int32_t>{pdf}));
  EXPECT_EQ(ids(search(t, "plan in:/Docs")), (std::vector<int32_t>{pdf, txt}));
  EXPECT_EQ(ids(search(t, "plan /docs")), (std::vector<int32_t>{pdf, txt}));
  EXPECT_TRUE(search(t, "plan /docs/").empty());  // an expression on the name, not the path
  EXPECT_EQ(ids(search(t, "plan size:100")), (std::vector<int32_t>{txt}));
  EXPECT_EQ(ids(search(t, "plan size:>101")), (std::vector<int32_t>{pdf}));
  EXPECT_EQ(ids(search(t, "plan size:100..500")), (std::vector<int32_t>{pdf, txt}));  // bounds inclusive
  EXPECT_EQ(ids(search(t, "plan ext:pdf|txt date:1970")), (std::vector<int32_t>{pdf, txt, tmp}));
  EXPECT_EQ(ids(search(t, "plan hidden:true")), (std::vector<int32_t>{hidden}));
  EXPECT_EQ(ids(search(t, "plan /\\.TXT$/")), (std::vector<int32_t>{txt}));
  EXPECT_TRUE(search(t, "plan /\\.TXT$/c").empty());
  EXPECT_EQ(ids(search(t, "plan *.PDF")), (std::vector<int32_t>{pdf, tmp}));
  EXPECT_TRUE(search(t, "nothing").empty());
}

TEST(Search, FilterScanNewestFirstAmongTheFirstCapMatches) {
  TinyIndex t;
  SubtreeBuilder b;
  b.add(-1, "top", true, 0, 0);
  for (int k = 1; k < 20'010; ++k) b.add(0, "f" + std::to_string(k), false, 1, k);
  t.ix->merge(b, 0, 0);
  // The root and "top" are the first two matches; entries up to 19,999 fill
  // the cap of 20,000, so the newer entries after them are never seen.
  const auto hits = search(t, "!f", 3);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].idx, 19'999);
  EXPECT_EQ(hits[0].score, 19'998);
  EXPECT_EQ(hits[0].start, 0);
  // Equal times: shorter names first.
  TinyIndex u;
  const auto a = u.add("aaaa", 0, false, 0, 7);
  const auto bb = u.add("bb", 0, false, 0, 7);
  EXPECT_EQ(ids(search(u, "size:0 !x", 2)), (std::vector<int32_t>{bb, a}));
}

TEST(Search, PatternScan) {
  TinyIndex t;
  const auto a = t.add("notes.txt");
  const auto b = t.add("n.txt");
  const auto c = t.add("readme.md");
  const auto dead = t.add("old.txt");
  t.kill(dead);
  const auto hits = search(t, "*.TXT !notes");  // exclusions do not apply here
  EXPECT_EQ(ids(hits), (std::vector<int32_t>{b, a}));
  EXPECT_EQ(hits[0].score, 30'000 - 5);
  EXPECT_EQ(ids(search(t, "/^READ/")), (std::vector<int32_t>{c}));
  // Names beyond ASCII: Cyrillic capitals, Greek (beyond the byte table), a
  // combining mark, and invalid bytes.
  TinyIndex u;
  const auto cyr = u.add("ОТЧЁТ 2024.PDF");
  const auto greek = u.add("ΣΟΦΙΑ.txt");
  const auto mark = u.add("Е\xcc\x88лка.txt");
  const auto bad = u.add("x\xff.txt");
  EXPECT_EQ(ids(search(u, "*отчёт*.pdf")), (std::vector<int32_t>{cyr}));
  EXPECT_EQ(ids(search(u, "σοφια.*")), (std::vector<int32_t>{greek}));
  EXPECT_EQ(ids(search(u, "ёлка.???")), (std::vector<int32_t>{mark}));
  EXPECT_EQ(ids(search(u, "x?.txt")), (std::vector<int32_t>{bad}));
  EXPECT_EQ(ids(search(t, "/md$/ kind:document")), (std::vector<int32_t>{c}));
  EXPECT_TRUE(search(t, "/md$/ kind:image").empty());
}

TEST(Search, PatternScanStopsAtItsDeadlineByWorkDone) {
  TempDir dir;
  Diary::setPathForTesting(dir / "app.log");
  TinyIndex t;
  SubtreeBuilder b;
  for (int k = 0; k < 12'000; ++k) b.add(k == 0 ? -1 : 0, "n" + std::to_string(k), k == 0, 1, 1);
  t.ix->merge(b, 0, 0);
  // With the time already up, the scan stops at its first look at the
  // clock, and it looks sooner the dearer each test is: after a few hundred
  // plain entries, after every regular expression.
  struct Case {
    const char* query;
    uint64_t mostVisited;
  };
  for (const Case c : {Case{"*", 256}, Case{"/^n/", 1}}) {
    std::remove((dir / "app.log").c_str());
    SearchBudget spent(0);
    const auto hits = t.ix->search(QueryFilter::parse(c.query), 2'000, spent);
    EXPECT_LT(hits.size(), c.mostVisited + 1) << c.query;
    EXPECT_TRUE(spent.timedOut());
    const std::string log = readFile(dir / "app.log");
    const std::string line = "поиск по шаблону остановлен по времени: просмотрено ";
    const auto at = log.find(line);
    ASSERT_NE(at, std::string::npos) << c.query;
    EXPECT_LE(std::stoull(log.substr(at + line.size())), c.mostVisited) << c.query;
  }
  // A search without a budget of its own gets one of searchSeconds.
  const double saved = FileIndex::searchSeconds;
  FileIndex::searchSeconds = 0;
  EXPECT_LT(search(t, "*", 2'000).size(), 2'000u);
  FileIndex::searchSeconds = saved;
  EXPECT_EQ(search(t, "*", 2'000).size(), 2'000u);
}

TEST(Search, PathPrefixes) {
  TinyIndex t;
  const auto a = t.dir("a");
  const auto ax = t.add("x", a);
  const auto ab = t.dir("ab");
  const auto abx = t.add("x", ab);
  EXPECT_EQ(ids(search(t, "x in:/a")), (std::vector<int32_t>{ax}));
  EXPECT_EQ(ids(search(t, "x in:/a/")), (std::vector<int32_t>{ax}));
  EXPECT_EQ(ids(search(t, "x in:/")), (std::vector<int32_t>{ax, abx}));
  EXPECT_EQ(ids(search(t, "a in:/a")), (std::vector<int32_t>{a}));  // the folder itself
}

TEST(Search, ExtensionsKindsAndHidden) {
  TinyIndex t;
  const auto dotOnly = t.add(".zip");
  const auto noDot = t.add("zipfile");
  const auto real = t.add("a.ZIP");
  EXPECT_EQ(ids(search(t, "zip ext:zip")), (std::vector<int32_t>{real}));
  EXPECT_EQ(ids(search(t, "zip kind:archive")), (std::vector<int32_t>{dotOnly, real}));
  EXPECT_EQ(ids(search(t, "zip !ext:zip")), (std::vector<int32_t>{noDot, dotOnly}));
  EXPECT_EQ(ids(search(t, "zip hidden:false")), (std::vector<int32_t>{noDot, real}));
}

TEST(Search, Subsequence) {
  TinyIndex t;
  const auto hit = t.add("axbyyc");
  t.add("cba");
  const auto dead = t.add("abc");
  t.kill(dead);
  // Past the first 64 bytes, and one byte short there.
  const auto late = t.add(std::string(70, 'x') + "abc");
  t.add(std::string(63, 'a') + "b" + std::string(20, 'y'));
  for (int k = 0; k < 8; ++k) t.add("padding-name-" + std::to_string(k));
  const auto hits = t.ix->searchSubsequence("abc", 10);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].idx, hit);
  EXPECT_EQ(hits[0].score, 29'988);
  EXPECT_EQ(hits[0].start, 0);
  EXPECT_EQ(hits[1].idx, late);
  EXPECT_EQ(hits[1].start, 70);
  EXPECT_TRUE(t.ix->searchSubsequence("ж", 10).empty());
  EXPECT_TRUE(t.ix->searchSubsequence("abc", 0).empty());
}

TEST(Search, SubsequenceAgreesWithAPlainScan) {
  // Many ranges over a generated index: each name's bytes taken at their
  // earliest places, the first cap matches in index order, best first.
  const auto ix = gen::buildIndex(150'000, 4);
  for (const std::string needle : {"rpt", "eee", "отч", "e.p", "zzz", "а_1", "re po", "q.x", "xq~", "ee ee"}) {
    std::vector<Hit> want;
    for (size_t k = 0; k < ix->count() && want.size() < 20 * 50; ++k) {
      const auto i = static_cast<int32_t>(k);
      const std::string_view low = ix->rawLower(i);
      if (ix->isDead(i) || low.empty()) continue;
      size_t at = low.find(needle[0]);
      const size_t first = at;
      for (size_t m = 1; m < needle.size() && at != std::string_view::npos; ++m) at = low.find(needle[m], at + 1);
      if (at == std::string_view::npos) continue;
      const auto len = static_cast<int32_t>(low.size());
      want.push_back({i, 30'000 - 2 * len - 2 * static_cast<int32_t>(first), static_cast<int32_t>(first), len});
    }
    std::stable_sort(want.begin(), want.end(), [](const Hit& a, const Hit& b) { return a.score > b.score; });
    if (want.size() > 50) want.resize(50);
    const auto got = ix->searchSubsequence(needle, 50);
    ASSERT_EQ(got.size(), want.size()) << needle;
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].idx, want[k].idx) << needle;
      EXPECT_EQ(got[k].score, want[k].score) << needle;
      EXPECT_EQ(got[k].start, want[k].start) << needle;
    }
  }
}

TEST(FindHits, BoundariesAndOverlaps) {
  TinyIndex t;
  const auto a = t.add("xxab");
  const auto b = t.add("cdyy");
  const auto c = t.add("aaaa");
  EXPECT_TRUE(t.ix->findHits("abcd", 100).empty());  // only across two names
  EXPECT_EQ(t.ix->findHits("aa", 100),
            (std::vector<Occurrence>{{c, 0}, {c, 1}, {c, 2}}));
  EXPECT_EQ(t.ix->findHits("ab", 100), (std::vector<Occurrence>{{a, 2}}));
  EXPECT_EQ(t.ix->findHits("cd", 100), (std::vector<Occurrence>{{b, 0}}));
  EXPECT_TRUE(t.ix->findHits(std::string(500, 'a'), 100).empty());
  EXPECT_TRUE(t.ix->findHits("", 100).empty());
  FileIndex empty;
  EXPECT_TRUE(empty.findHits("a", 100).empty());
}

TEST(FindHits, AgreesWithAPlainScan) {
  // Many chunks over a generated index: nothing lost or doubled at the seams.
  const auto ix = gen::buildIndex(20'000, 3);
  // Needles whose rarest bytes stand first, last, in the middle or twice.
  for (const std::string needle : {"a", "ro", "ver", "то", "ment", "_", "x.j", "eke", ".pdf", "ee", "оте", "report_x"}) {
    std::vector<Occurrence> want;
    for (size_t i = 0; i < ix->count(); ++i) {
      const auto low = ix->rawLower(static_cast<int32_t>(i));
      for (size_t p = low.find(needle); p != std::string_view::npos; p = low.find(needle, p + 1))
        want.push_back({static_cast<int32_t>(i), static_cast<int32_t>(p)});
    }
    EXPECT_EQ(ix->findHits(needle, 1'000'000), want) << needle;
  }
  // Each chunk stops at the cap.
  EXPECT_LE(ix->findHits("a", 10).size(), 80u);
}

TEST(Search, ScansSideBySideGiveTheFirstMatchesInIndexOrder) {
  // Many blocks of a generated index, some entries dead: the pattern and
  // filter scans must give what one pass in index order gives, whether the
  // cap cuts it (common patterns) or every entry is seen (rare ones).
  const auto ix = gen::buildIndex(120'000, 9);
  for (size_t k = 3; k < ix->count(); k += 7) ix->flags.set(k, ix->flags[k] | FileIndex::flagDead);
  // The first cap matches in index order, best first by the given score
  // (ties in index order), cut to the limit.
  const auto onePass = [&](const std::function<bool(int32_t)>& match, size_t cap, int limit,
                           const std::function<int64_t(int32_t)>& score) {
    std::vector<int32_t> out;
    for (size_t k = 0; k < ix->count() && out.size() < cap; ++k)
      if (!ix->isDead(static_cast<int32_t>(k)) && match(static_cast<int32_t>(k))) out.push_back(static_cast<int32_t>(k));
    std::stable_sort(out.begin(), out.end(), [&](int32_t x, int32_t y) { return score(x) > score(y); });
    if (out.size() > static_cast<size_t>(limit)) out.resize(static_cast<size_t>(limit));
    return out;
  };
  const auto shorter = [&](int32_t i) { return -int64_t{ix->nameLen[static_cast<size_t>(i)]}; };
  for (const std::string glob : {"*a*", "*2?1*", "*.pdf", "*final*"}) {
    const GlobMatcher g(glob);
    const auto match = [&](int32_t i) { return g.matchesName(ix->rawName(i), ix->rawLower(i)); };
    EXPECT_EQ(ids(ix->search(QueryFilter::parse(glob), 1'000)), onePass(match, 4'000, 1'000, shorter)) << glob;
  }
  for (const std::string re : {"\\d{3}", "^re.*[0-9]$"}) {
    const auto r = Regex::compile(re, false);
    ASSERT_TRUE(r);
    const auto match = [&](int32_t i) { return r->matchesName(ix->rawName(i)); };
    EXPECT_EQ(ids(ix->search(QueryFilter::parse("/" + re + "/"), 3'000)), onePass(match, 12'000, 3'000, shorter)) << re;
  }
  // The filter scan: newest first, then shorter names, among the first
  // 20,000 matches.
  const auto big = [&](int32_t i) { return ix->sizes[static_cast<size_t>(i)] > 100'000; };
  const auto newest = [&](int32_t i) {
    return int64_t{ix->mtimes[static_cast<size_t>(i)]} * 100'000 - ix->nameLen[static_cast<size_t>(i)];
  };
  EXPECT_EQ(ids(ix->search(QueryFilter::parse("size:>100000"), 500)), onePass(big, 20'000, 500, newest));
}

TEST(Search, CandidatesAndFacetCountsTestedSideBySideMatchOnePass) {
  // Many blocks of candidates and of occurrences, some entries dead.
  const auto ix = gen::buildIndex(120'000, 21);
  for (size_t k = 5; k < ix->count(); k += 11) ix->flags.set(k, ix->flags[k] | FileIndex::flagDead);
  const auto holds = [&](int32_t i, std::string_view w) { return ix->rawLower(i).find(w) != std::string_view::npos; };

  // Word search: with no cap in the way every live entry holding all words
  // is found once, and a smaller limit keeps the head of the same order.
  for (const auto& [line, a, b] : {std::tuple{"ro te", "ro", "te"}, std::tuple{"ка ме", "ка", "ме"}}) {
    const auto all = ids(ix->search(QueryFilter::parse(line), 5'000'000));
    std::vector<int32_t> want;
    for (size_t k = 0; k < ix->count(); ++k) {
      const auto i = static_cast<int32_t>(k);
      if (!ix->isDead(i) && holds(i, a) && holds(i, b)) want.push_back(i);
    }
    std::vector<int32_t> got = all;
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want) << line;
    const auto head = ids(ix->search(QueryFilter::parse(line), 700));
    EXPECT_EQ(head, std::vector<int32_t>(all.begin(), all.begin() + std::min<ptrdiff_t>(700, std::ssize(all)))) << line;
  }

  // Facets: one pass over the first group's occurrences, part by part
  // (longest word first, each entry once), counting among the first cap
  // entries brought up those that are rows of the query.
  const int64_t S = *LocalCalendar::startOfDay(LocalCalendar::now());
  const auto onePass = [&](const QueryFilter& f, int cap) {
    std::vector<std::string> words(f.andTerms.front());
    std::stable_sort(words.begin(), words.end(), [](const auto& x, const auto& y) { return x.size() > y.size(); });
    std::set<int32_t> seen;
    FacetCounts fc;
    const auto isRow = [&](int32_t i) {
      for (size_t g = 1; g < f.andTerms.size(); ++g)
        if (std::none_of(f.andTerms[g].begin(), f.andTerms[g].end(), [&](const auto& w) { return holds(i, w); }))
          return false;
      for (const auto& w : f.excludeTerms)
        if (holds(i, w)) return false;
      if (!ix->matchesMeta(f, i, true)) return false;
      for (const auto& re : f.regexes)
        if (!re.matchesName(ix->rawName(i))) return false;
      for (const auto& g : f.globs)
        if (!GlobMatcher(g).matchesName(ix->rawName(i), ix->rawLower(i))) return false;
      return true;
    };
    for (const auto& w : words) {
      ix->forEachHitChunk(w, cap, nullptr, nullptr, [&](std::span<const Occurrence> chunk) {
        if (chunk.size() >= static_cast<size_t>(cap)) fc.truncated = true;  // the part may hold more
        for (const auto& o : chunk) {
          if (!seen.insert(o.idx).second) continue;
          if (seen.size() >= static_cast<size_t>(cap)) fc.truncated = true;
          if (!ix->isDead(o.idx) && isRow(o.idx)) {
            ++fc.total;
            ++fc.kinds[ix->kind(o.idx)];
            ++fc.sizeBuckets[FileIndex::sizeBucket(ix->size(o.idx))];
            for (int b = 0; b < 6; ++b) {
              const auto r = FacetChoice::dateRange(b, S);
              const int64_t m = ix->modified(o.idx);
              if ((!r.from || m >= *r.from) && (!r.to || m <= *r.to)) ++fc.dateBuckets[b];
            }
            ++fc.volumes[ix->vol[static_cast<size_t>(o.idx)]];
          }
          if (seen.size() >= static_cast<size_t>(cap)) return false;
        }
        return true;
      });
      if (seen.size() >= static_cast<size_t>(cap)) break;
    }
    return fc;
  };
  for (const auto& [line, cap] : {std::pair{"e", 200'000}, std::pair{"e", 9'999}, std::pair{"ro|te|an", 30'000},
                                  std::pair{"ro|te|an", 200'000}, std::pair{"ка ext:jpg|pdf", 200'000},
                                  std::pair{"a /\\d$/", 200'000}, std::pair{"o *.txt", 1'000},
                                  std::pair{"ro te !an", 200'000}, std::pair{"e ка", 3'000}}) {
    const auto f = QueryFilter::parse(line);
    const auto got = ix->facetCounts(f, cap);
    const auto want = onePass(f, cap);
    EXPECT_EQ(got.total, want.total) << line << " " << cap;
    EXPECT_EQ(got.truncated, want.truncated) << line << " " << cap;
    EXPECT_EQ(got.kinds, want.kinds) << line;
    EXPECT_EQ(got.sizeBuckets, want.sizeBuckets) << line;
    EXPECT_EQ(got.dateBuckets, want.dateBuckets) << line;
    EXPECT_EQ(got.volumes, want.volumes) << line;
  }
}

TEST(Glob, Matches) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"*.txt", "notes.txt", true},   {"*.txt", "notes.txt.gz", false}, {"?.txt", "a.txt", true},
      {"?.txt", "ab.txt", false},     {"*", "", true},                  {"", "", true},
      {"", "a", false},               {"a*", "a*b", false},             {"a*b", "axxb", true},
      {"ж?к", "жук", true},           {"*ё", "ёлкаё", true},            {"?", "е\xcc\x88", true},
      {"ё", "е\xcc\x88", true},       {"*a*", "bab", true},             {"a?c*", "abcdef", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FileIndex::globMatches(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

TEST(Search, BadLinesNeverThrow) {
  const auto ix = gen::buildIndex(3'000, 5);
  const std::string lines[] = {"\"open", "!", "size:..", "date:>2024", std::string(10'000, 'q'),
                               "bad\xff\xfe", std::string("nul\0x", 5), "/(x/", "/^(a+)+$/", "*", "a|",
                               "tag:red", "!ext:", "? ??"};
  for (const auto& line : lines) {
    EXPECT_NO_THROW({
      const auto f = QueryFilter::parse(line);
      ix->search(f, 50);
      ix->facetCounts(f);
      ix->searchSubsequence(line, 50);
    }) << line.substr(0, 30);
  }
}

}  // namespace
