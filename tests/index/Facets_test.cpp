#include <gtest/gtest.h>

#include <algorithm>

#include "index/FacetCounts.h"
#include "index/FileIndex.h"
#include "index/LocalCalendar.h"
#include "index/QueryFilter.h"
#include "index/TinyIndex.h"

namespace {

FacetCounts counts(const TinyIndex& t, std::string_view q, int cap = 200'000) {
  return t.ix->facetCounts(QueryFilter::parse(q), cap);
}

TEST(Facets, SizeAndDateBands) {
  struct SizeCase {
    int64_t size;
    int bucket;
  };
  for (const auto& c : {SizeCase{-5, 0}, SizeCase{0, 0}, SizeCase{1'048'575, 0}, SizeCase{1'048'576, 1},
                        SizeCase{104'857'599, 1}, SizeCase{104'857'600, 2}, SizeCase{1'073'741'823, 2},
                        SizeCase{1'073'741'824, 3}})
    EXPECT_EQ(FileIndex::sizeBucket(c.size), c.bucket) << c.size;

  const int64_t S = 1'715'720'400;
  struct DateCase {
    int64_t t;
    int bucket;
  };
  for (const auto& c : {DateCase{S, 0}, DateCase{S + 5'000, 0}, DateCase{S - 1, 1}, DateCase{S - 86'400, 1},
                        DateCase{S - 86'401, 2}, DateCase{S - 604'800, 2}, DateCase{S - 604'801, 3},
                        DateCase{S - 2'678'400, 3}, DateCase{S - 2'678'401, 4}, DateCase{S - 7'948'800, 4},
                        DateCase{S - 7'948'801, 5}, DateCase{0, 5}})
    EXPECT_EQ(FileIndex::dateBucket(c.t, S), c.bucket) << c.t;
  // Without a start of day the current one is taken.
  const int64_t today = *LocalCalendar::startOfDay(LocalCalendar::now());
  EXPECT_EQ(FileIndex::dateBucket(today), 0);
  EXPECT_EQ(FileIndex::dateBucket(today - 1), 1);
}

TEST(Facets, CountWhatTheRowsHold) {
  TinyIndex t;
  const auto docs = t.dir("report docs");
  t.add("report.pdf", docs, false, 2'000'000, 0);
  t.add("report.jpg", docs, false, 10, 0);
  t.add("reportreport.jpg", docs, false, 10, 0);  // found twice, counted once
  t.add("Отчёт report.txt", docs, false, 10, 0);
  const auto fc = counts(t, "report");
  EXPECT_EQ(fc.total, 5);
  EXPECT_FALSE(fc.truncated);
  EXPECT_EQ(fc.kinds.at(FileKind::image), 2);
  EXPECT_EQ(fc.kinds.at(FileKind::folder), 1);
  EXPECT_EQ(fc.kinds.at(FileKind::pdf), 1);
  EXPECT_EQ(fc.kinds.at(FileKind::document), 1);
  EXPECT_EQ(fc.sizeBuckets, (std::map<int, int64_t>{{0, 4}, {1, 1}}));
  EXPECT_EQ(fc.dateBuckets, (std::map<int, int64_t>{{5, 5}}));
  EXPECT_EQ(fc.volumes, (std::map<int, int64_t>{{0, 5}}));

  // Every word, exclusion and pattern applies, as it does to the rows;
  // tags are never read here.
  const std::pair<const char*, int64_t> cases[] = {
      {"report zzz", 0},      {"report отчёт", 1},       {"report|отчёт ext:jpg|txt", 3}, {"report !jpg", 3},
      {"report /\\.jpg$/", 2}, {"report *.pdf", 1},        {"report tag:red", 5},           {"nothing", 0},
      {"/^report/", 4},        {"*.jpg", 2},               {"!jpg", 6},                     {"", 6}};
  for (const auto& [line, total] : cases) EXPECT_EQ(counts(t, line).total, total) << line;
}

TEST(Facets, CapAndDeadEntries) {
  TinyIndex t;
  const auto dead = t.add("zz1");
  t.add("zz2");
  t.add("zz3");
  t.kill(dead);
  // Where words drive the count, the cap counts the candidates they bring
  // up, as the word search does: the dead one too.
  auto fc = counts(t, "zz", 2);
  EXPECT_EQ(fc.total, 1);
  EXPECT_TRUE(fc.truncated);
  // Exactly cap candidates: truncated although nothing was left out.
  fc = counts(t, "zz", 3);
  EXPECT_EQ(fc.total, 2);
  EXPECT_TRUE(fc.truncated);
  fc = counts(t, "zz", 4);
  EXPECT_EQ(fc.total, 2);
  EXPECT_FALSE(fc.truncated);
  // Elsewhere it counts the entries found; dead ones are never found.
  fc = counts(t, "kind:other", 2);
  EXPECT_EQ(fc.total, 2);
  EXPECT_TRUE(fc.truncated);
  fc = counts(t, "kind:other", 3);
  EXPECT_EQ(fc.total, 2);
  EXPECT_FALSE(fc.truncated);
}

TEST(Facets, DateChoicesCountWhatTheirRangesHold) {
  // The "within 7 days" choice gives today's files too, so its count holds
  // them; each count is its own choice's range.
  const int64_t S = *LocalCalendar::startOfDay(LocalCalendar::now());
  TinyIndex t;
  const int64_t times[] = {S + 10, S - 1, S - 86'400 * 3, S - 86'400 * 20, S - 7'948'800, S - 7'948'801};
  for (const int64_t m : times) t.add("f" + std::to_string(m), 0, false, 1, static_cast<int32_t>(m));
  EXPECT_EQ(counts(t, "f").dateBuckets, (std::map<int, int64_t>{{0, 1}, {1, 1}, {2, 3}, {3, 4}, {4, 5}, {5, 2}}));
}

TEST(Duplicates, GroupsBySizeThenName) {
  TinyIndex t;
  const auto a = t.add("Report.PDF", 0, false, 5'000);
  const auto d1 = t.dir("same");
  const auto d2 = t.dir("same", d1);
  const auto bigger = t.add("report.pdf", 0, false, 5'001);
  const auto b = t.add("report.pdf", d1, false, 5'000);
  t.add("empty", 0, false, 0);
  t.add("empty", d1, false, 0);
  const auto x1 = t.add("x", d1, false, 10);
  const auto x2 = t.add("X", d2, false, 10);
  const auto z1 = t.add("z", d1, false, 10);
  const auto z2 = t.add("z", d2, false, 10);
  const auto late = t.add("report.pdf", d2, false, 5'001);
  t.kill(late);
  (void)d2;
  using Groups = std::vector<std::vector<int32_t>>;
  EXPECT_EQ(t.ix->duplicateGroups(), (Groups{{x1, x2}, {z1, z2}, {a, b}, {bigger, late}}));
  EXPECT_EQ(t.ix->duplicateGroups(1), (Groups{{x1, x2}}));
  EXPECT_EQ(t.ix->duplicateGroups(0), (Groups{{x1, x2}}));
  EXPECT_EQ(t.ix->duplicateGroups(-3), (Groups{{x1, x2}}));
}

TEST(Duplicates, ManyGroupsComeInSizeThenNameOrder) {
  // Few sizes and few names, in both cases: many runs of equal size holding
  // several groups each. The result must be what sorting everything by size
  // and then each run by name gives.
  TinyIndex t;
  SubtreeBuilder b;
  const char* names[] = {"a.txt", "A.TXT", "b", "ба", "БА", "c.jpg", "ab", "abc", "Ёж", "ёж"};
  // Enough entries for the first pass to run in several blocks.
  for (int k = 0; k < 40'000; ++k) b.add(-1, names[(k * 7) % 10], k % 97 == 0, 1 + (k * 13) % 23, 0);
  t.ix->merge(b, 0, 0);
  std::vector<int32_t> all;
  for (size_t k = 0; k < t.ix->count(); ++k)
    if (!t.ix->isDir(static_cast<int32_t>(k)) && t.ix->sizes[k] > 0) all.push_back(static_cast<int32_t>(k));
  std::stable_sort(all.begin(), all.end(), [&](int32_t x, int32_t y) { return t.ix->sizes[x] < t.ix->sizes[y]; });
  std::vector<std::vector<int32_t>> want;
  for (size_t r = 0; r < all.size();) {
    size_t e = r;
    while (e < all.size() && t.ix->sizes[all[e]] == t.ix->sizes[all[r]]) ++e;
    std::stable_sort(all.begin() + r, all.begin() + e, [&](int32_t x, int32_t y) { return t.ix->compareNames(x, y) < 0; });
    for (size_t g = r; g < e;) {
      size_t h = g + 1;
      while (h < e && t.ix->compareNames(all[g], all[h]) == 0) ++h;
      if (h - g >= 2) want.emplace_back(all.begin() + g, all.begin() + h);
      g = h;
    }
    r = e;
  }
  ASSERT_GT(want.size(), 100u);
  EXPECT_EQ(t.ix->duplicateGroups(100'000), want);
  EXPECT_EQ(t.ix->duplicateGroups(50), std::vector<std::vector<int32_t>>(want.begin(), want.begin() + 50));
}

TEST(Duplicates, CompareNames) {
  TinyIndex t;
  const auto ab = t.add("ab");
  const auto abc = t.add("abc");
  const auto ABC = t.add("ABC");
  const auto yo = t.add("Ёж");
  const auto yo2 = t.add("ёж");
  EXPECT_EQ(t.ix->compareNames(ab, abc), -1);
  EXPECT_EQ(t.ix->compareNames(abc, ab), 1);
  EXPECT_EQ(t.ix->compareNames(ABC, abc), 0);
  EXPECT_EQ(t.ix->compareNames(yo, yo2), 0);
  EXPECT_EQ(t.ix->compareNames(abc, yo), -1);  // bytes compare unsigned
}

}  // namespace
