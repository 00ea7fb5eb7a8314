/*
 * Tests QueryFilter::parse against a fixed now so relative dates are stable. FixedZone pins the
 * ICU zone for date cases. The tests cover words, quotes, alternatives, negation, field
 * conditions, sizes, dates across skipped midnights, regexes with a search budget, the
 * 64-condition cap, and hostile input.
 */
#include "index/QueryFilter.h"

#include <gtest/gtest.h>

#include "index/FixedZone.h"
#include "index/SearchBudget.h"

namespace {

using Terms = std::vector<std::vector<std::string>>;
using Strings = std::vector<std::string>;

// 2024-05-15 13:45:00 in Moscow (UTC+3 all year).
constexpr int64_t kNow = 1715769900;
// Midnight of kNow's day: 1715769900 minus 13 h 45 min (49500 s).
constexpr int64_t kToday = 1715720400;

QueryFilter parse(std::string_view line) { return QueryFilter::parse(line, kNow); }

TEST(QueryFilter, EmptyLinesGiveTheEmptyFilter) {
  // Empty quoted words produce no term, so these lines equal the empty line.
  for (const char* line : {"", "   ", "\"\"", "\"\" \"\"  \""}) {
    const auto f = parse(line);
    EXPECT_TRUE(f.isEmpty()) << line;
    EXPECT_FALSE(f.hasText()) << line;
    EXPECT_TRUE(f.issues.empty()) << line;
  }
}

TEST(QueryFilter, WordsQuotesAndAlternatives) {
  EXPECT_EQ(parse("\"annual report\" 2023").andTerms, (Terms{{"annual report"}, {"2023"}}));
  EXPECT_EQ(parse("foo|bar baz").andTerms, (Terms{{"foo", "bar"}, {"baz"}}));
  // Blanks around "|" split it into separate words, and a lone "|" adds nothing.
  EXPECT_EQ(parse("foo | bar").andTerms, (Terms{{"foo"}, {"bar"}}));
  EXPECT_TRUE(parse("|||").isEmpty());
  // An unclosed quote keeps the rest of the line in one word; a tab is no blank.
  EXPECT_EQ(parse("a \"b c").andTerms, (Terms{{"a"}, {"b c"}}));
  EXPECT_EQ(parse("a\tb").andTerms, (Terms{{"a\tb"}}));
  // Byte lowercasing keeps lengths; full lowercasing is not applied to terms.
  EXPECT_EQ(parse("ÄBC ПРИВЕТ").andTerms, (Terms{{"äbc"}, {"привет"}}));
  EXPECT_EQ(parse("c:temp").andTerms, (Terms{{"c:temp"}}));
  EXPECT_EQ(parse(":x").andTerms, (Terms{{":x"}}));
}

TEST(QueryFilter, Negation) {
  EXPECT_EQ(parse("!tmp").excludeTerms, (Strings{"tmp"}));
  // A bare "!" negates nothing and stays text, as does "!ext:" below.
  EXPECT_EQ(parse("!").andTerms, (Terms{{"!"}}));
  EXPECT_EQ(parse("!ext:").excludeTerms, (Strings{"ext:"}));
  // Under negation, "|" does not split a plain word.
  EXPECT_EQ(parse("!a|b").excludeTerms, (Strings{"a|b"}));
  EXPECT_EQ(parse("!*.tmp").excludeTerms, (Strings{"*.tmp"}));

  const auto ext = parse("!ext:tmp|log");
  EXPECT_EQ(ext.excludedExtensions, (std::set<std::string, std::less<>>{"tmp", "log"}));
  // Unknown kinds are dropped silently under negation, but reported when positive (see kind:foo).
  const auto kind = parse("!kind:video,doc,xyz");
  EXPECT_EQ(kind.excludedKinds, (KindSet{FileKind::video, FileKind::document}));
  EXPECT_TRUE(kind.issues.empty());

  const auto size = parse("!size:>1mb");
  // Negated size and date are refused with an issue, and no range is set.
  EXPECT_EQ(size.issues, (Strings{"Отрицание для «size» не поддерживается"}));
  EXPECT_TRUE(size.size.isEmpty());
  EXPECT_EQ(parse("!Date:today").issues, (Strings{"Отрицание для «date» не поддерживается"}));
}

TEST(QueryFilter, ExtensionsKindsTagsHidden) {
  EXPECT_EQ(parse("Ext:.PDF").extensions, (std::set<std::string, std::less<>>{"pdf"}));
  EXPECT_EQ(parse("ext:.PDF|jpg").extensions, (std::set<std::string, std::less<>>{"pdf", "jpg"}));
  // Extensions split on "|" only; a comma stays in the value, unlike kind: and tag:.
  EXPECT_EQ(parse("ext:pdf,doc").extensions, (std::set<std::string, std::less<>>{"pdf,doc"}));

  EXPECT_EQ(parse("\"kind:image, video\"").kinds, (KindSet{FileKind::image, FileKind::video}));
  EXPECT_EQ(parse("kind:image,video").kinds, (KindSet{FileKind::image, FileKind::video}));
  const auto unknown = parse("kind:foo,image");
  EXPECT_EQ(unknown.kinds, (KindSet{FileKind::image}));
  EXPECT_EQ(unknown.issues, (Strings{"Неизвестный тип: foo"}));
  EXPECT_EQ(parse("kind:видео").issues, (Strings{"Неизвестный тип: видео"}));
  EXPECT_EQ(parse("kind:DOC").kinds, (KindSet{FileKind::document}));

  EXPECT_EQ(parse("tag:Red,*").tags, (std::set<std::string>{"red", "*"}));
  EXPECT_TRUE(parse("tag:*").globs.empty());

  EXPECT_EQ(parse("hidden:true").hiddenOnly, true);
  EXPECT_EQ(parse("hidden:1").hiddenOnly, true);
  // Only the exact values "true" and "1" turn hiddenOnly on, and a later hidden: replaces an
  // earlier one.
  for (const char* w : {"hidden:no", "hidden:TRUE", "hidden:0"}) EXPECT_EQ(parse(w).hiddenOnly, false) << w;
  EXPECT_EQ(parse("hidden:true hidden:no").hiddenOnly, false);

  // An unknown field name is dropped without an issue.
  EXPECT_TRUE(parse("package:x").isEmpty());
  EXPECT_TRUE(parse("package:x").issues.empty());
  // A known name with nothing after the colon is plain text.
  EXPECT_EQ(parse("size:").andTerms, (Terms{{"size:"}}));
}

TEST(QueryFilter, Paths) {
  const auto bad = parse("in:Users");
  EXPECT_EQ(bad.issues, (Strings{"in: нужен полный путь, например in:/Users"}));
  // in: and under: both need a leading slash; the issue text names in: either way.
  EXPECT_EQ(parse("under:home").issues, (Strings{"in: нужен полный путь, например in:/Users"}));
  EXPECT_EQ(parse("under:/Volumes/Disk").pathPrefixes, (Strings{"/Volumes/Disk"}));
  EXPECT_EQ(parse("\"in:/My Docs/\" in:/srv").pathPrefixes, (Strings{"/My Docs/", "/srv"}));
  // Prefixes keep their case, but bare path words become lowercased fragments.
  EXPECT_EQ(parse("/usr/Local").pathFragments, (Strings{"/usr/local"}));
}

TEST(QueryFilter, Sizes) {
  struct Case {
    const char* line;
    std::optional<int64_t> min, max;
  };
  // Units are powers of 1024 (10mb = 10 × 1048576), and Cyrillic unit names work too. Both ">" and
  // ">=" set the same minimum, and 0.5 bytes becomes 0.
  const Case ok[] = {
      {"size:10mb", 10'485'760, 10'485'760},
      {"size:>1.5gb", 1'610'612'736, std::nullopt},
      {"size:>=1.5gb", 1'610'612'736, std::nullopt},
      {"size:<=100кб", std::nullopt, 102'400},
      {"size:<2МБ", std::nullopt, 2'097'152},
      {"size:1mb..2mb", 1'048'576, 2'097'152},
      {"\"size:10 mb\"", 10'485'760, 10'485'760},
      {"size:1.5kb", 1536, 1536},
      {"size:0.5b", 0, 0},
      {"size:10", 10, 10},
      {"size:-0", 0, 0},
      {"size:+2e3", 2000, 2000},
  };
  for (const auto& c : ok) {
    const auto f = parse(c.line);
    EXPECT_EQ(f.size, (SizeRange{c.min, c.max})) << c.line;
    EXPECT_TRUE(f.issues.empty()) << c.line;
  }
  // 8388608tb is 2^23 × 2^40 = 2^63, one past the largest int64, so it is refused as overflow.
  for (const char* arg : {"..1mb", "1mb..", "-5", "abc", "1..2..3", "8388608tb", "nan", "inf", "1e400", ">"}) {
    const auto f = parse(std::string("size:") + arg);
    EXPECT_TRUE(f.size.isEmpty()) << arg;
    EXPECT_EQ(f.issues, (Strings{std::string("Не удалось разобрать размер: ") + arg})) << arg;
  }
  // A later size replaces the range.
  EXPECT_EQ(parse("size:>1kb size:<1kb").size, (SizeRange{std::nullopt, 1024}));
}

TEST(QueryFilter, Dates) {
  FixedZone zone;
  struct Case {
    const char* line;
    std::optional<int64_t> from, to;
  };
  // Bounds are inclusive: a closed range ends one second before the next period starts. today,
  // week, month, 3months, quarter and year are open-ended, and week starts 7 × 86400 s before
  // today's midnight.
  const Case ok[] = {
      {"date:today", kToday, std::nullopt},
      {"date:Yesterday", 1715634000, kToday - 1},
      {"date:week", 1715115600, std::nullopt},
      {"date:month", 1713128400, std::nullopt},
      {"date:3months", 1707944400, std::nullopt},
      {"date:quarter", 1707944400, std::nullopt},
      {"date:year", 1684098000, std::nullopt},
      {"date:2024", 1704056400, 1735678800 - 1},
      {"date:2024-02", 1706734800, 1709240400 - 1},
      {"date:2024-05-10", 1715288400, 1715374800 - 1},
      {"date:10.05.2024", 1715288400, 1715374800 - 1},
  };
  for (const auto& c : ok) {
    const auto f = parse(c.line);
    EXPECT_EQ(f.modified, (DateRange{c.from, c.to})) << c.line;
    EXPECT_TRUE(f.issues.empty()) << c.line;
  }
  // At any time of day "today" starts at midnight.
  EXPECT_EQ(QueryFilter::parse("date:today", kToday + 86'399).modified.from, kToday);
  // Localized words, comparisons, ranges, impossible days and trailing characters are all refused.
  for (const char* arg : {"last", "сегодня", ">2024", "2024..2025", "2024-02-30", "2024-05-10x", "31.02.2020"}) {
    const auto f = parse(std::string("date:") + arg);
    EXPECT_TRUE(f.modified.isEmpty()) << arg;
    EXPECT_EQ(f.issues, (Strings{std::string("Не удалось разобрать дату: ") + arg})) << arg;
  }
}

TEST(QueryFilter, DaysWhoseMidnightIsSkippedStartAtTheirFirstInstant) {
  struct Case {
    const char* zone;
    const char* line;
    int64_t from, to;
  };
  const Case cases[] = {
      // Clocks jump from 00:00 to 01:00: the day starts at 01:00 local time
      // and ends with the last second before the next midnight.
      {"America/Sao_Paulo", "date:2018-11-04", 1541300400, 1541383200 - 1},  // 03:00Z; next day 02:00Z
      {"America/Sao_Paulo", "date:04.11.2018", 1541300400, 1541383200 - 1},
      {"Asia/Beirut", "date:2024-03-31", 1711836000, 1711918800 - 1},  // 30 Mar 22:00Z; 31 Mar 21:00Z
      // A month that starts on an ordinary day but holds the skipped midnight.
      {"America/Sao_Paulo", "date:2018-11", 1541041200, 1543629600 - 1},
  };
  for (const auto& c : cases) {
    FixedZone zone(c.zone);
    const auto f = parse(c.line);
    EXPECT_TRUE(f.issues.empty()) << c.zone << " " << c.line;
    EXPECT_EQ(f.modified, (DateRange{c.from, c.to})) << c.zone << " " << c.line;
  }
  // "today" on such a day starts at its first instant too.
  FixedZone zone("America/Sao_Paulo");
  // 1541340000 falls inside the skipped-midnight day, so from is that day's first instant.
  EXPECT_EQ(QueryFilter::parse("date:today", 1541340000).modified.from, 1541300400);
}

TEST(QueryFilter, RegexesFragmentsGlobs) {
  const auto insensitive = parse("/report/");
  ASSERT_EQ(insensitive.regexes.size(), 1u);
  // Slashes delimit a regex that ignores case by default; a trailing c makes it case-sensitive.
  EXPECT_EQ(insensitive.regexes[0].pattern(), "report");
  EXPECT_TRUE(insensitive.regexes[0].matches("Annual REPORT"));
  const auto sensitive = parse("/Report/c");
  ASSERT_EQ(sensitive.regexes.size(), 1u);
  EXPECT_TRUE(sensitive.regexes[0].caseSensitive());
  EXPECT_FALSE(sensitive.regexes[0].matches("report"));

  // A pattern that fails to compile falls back to a lowercased path fragment, as does a word with
  // no closing slash.
  EXPECT_EQ(parse("/fo(o/").pathFragments, (Strings{"/fo(o/"}));
  EXPECT_EQ(parse("/usr/local").pathFragments, (Strings{"/usr/local"}));
  EXPECT_EQ(parse("/usr/local/").regexes.at(0).pattern(), "usr/local");
  EXPECT_EQ(parse("//").pathFragments, (Strings{"//"}));
  EXPECT_EQ(parse("/").andTerms, (Terms{{"/"}}));
  // Unicode classes and case folding reach beyond ASCII.
  EXPECT_TRUE(parse("/^отчёт\\w+$/").regexes.at(0).matches("ОТЧЁТы"));

  EXPECT_EQ(parse("*.TXT").globs, (Strings{"*.txt"}));
  // The glob length cap is 200: 200 characters are refused with an issue, 199 pass.
  const auto longGlob = parse(std::string(200, 'a') + "*");
  EXPECT_TRUE(longGlob.globs.empty());
  EXPECT_EQ(longGlob.issues, (Strings{"Шаблон слишком длинный"}));
  EXPECT_EQ(parse(std::string(199, 'a') + "*").globs.size(), 1u);
}

TEST(QueryFilter, RunawayExpressionsAreStillDecided) {
  using V = Regex::Verdict;
  struct Case {
    const char* word;
    std::string text;
    V verdict;
  };
  const std::string words = "annual report for the year twenty three final version draft copy";
  const Case cases[] = {
      // Exponential backtracking from the first start exhausts the limits;
      // the name is decided without it.
      {"/^(a+)+$/c", std::string(40, 'a') + "b", V::no},
      {"/^(a+)+$/c", std::string(40, 'a'), V::yes},
      {"/(\\w+\\s?)+$/", words + ".pdf", V::yes},
      {"/(\\w+\\s?)+$/", words + ".", V::no},
      {"/(.|.)*\\d$/", words + " 7", V::yes},
      {"/(*NO_JIT)(*NO_START_OPT)(?:.|.)*#$/", words, V::no},
      {"/(*NO_JIT)(*NO_START_OPT)(?:.|.)*#$/", words + "#", V::yes},
      // A back reference needs backtracking: each start is tried with its own
      // limits, so a match that starts late is found...
      {"/(\\w+\\s?)+\\1!/", words + "! ab ab !", V::yes},
      // ...and a name no start can decide is reported as undecided.
      {"/(\\w+\\s?)+\\1!/", words + "!", V::undecided},
  };
  for (const auto& c : cases) {
    const auto re = QueryFilter::parseRegex(c.word);
    ASSERT_TRUE(re) << c.word;
    SearchBudget budget;
    EXPECT_EQ(re->decide(c.text, &budget), c.verdict) << c.word << " on " << c.text;
    // The budget reports undecided exactly when the verdict is undecided, and not for slow
    // patterns that were still decided.
    EXPECT_EQ(budget.undecided(), c.verdict == V::undecided) << c.word;
  }
}

TEST(QueryFilter, LongLinesKeepTheirFirst64Conditions) {
  const std::string tooLong = "Запрос слишком длинный: учтены первые 64 условия";
  std::string words, exclusions, fragments, alternatives, exts;
  for (int k = 0; k < 10'000; ++k) words += "w" + std::to_string(k) + " ";
  for (int k = 0; k < 2'000; ++k) exclusions += "!x" + std::to_string(k) + " ";
  for (int k = 0; k < 2'000; ++k) fragments += "/f" + std::to_string(k) + " ";
  for (int k = 0; k < 100; ++k) alternatives += "a" + std::to_string(k) + "|";
  for (int k = 0; k < 100; ++k) exts += "e" + std::to_string(k) + "|";
  const auto w = parse(words);
  // The first 64 conditions are kept in line order, so the last kept word is w63 and one issue is
  // reported.
  ASSERT_EQ(w.andTerms.size(), 64u);
  EXPECT_EQ(w.andTerms.back(), (Strings{"w63"}));
  EXPECT_EQ(w.issues, Strings{tooLong});
  EXPECT_EQ(parse(exclusions).excludeTerms.size(), 64u);
  EXPECT_EQ(parse(fragments).pathFragments.size(), 64u);
  // Alternatives inside one word count against the same allowance of 64.
  EXPECT_EQ(parse(alternatives).andTerms.at(0).size(), 64u);
  EXPECT_EQ(parse("ext:" + exts).extensions.size(), 64u);
  // Alternatives, pieces and words share the one allowance.
  const auto mixed = parse("a|b|c ext:x|y " + words);
  EXPECT_EQ(mixed.andTerms.size(), 60u);  // 3 + 2 + 59 words
  EXPECT_EQ(mixed.extensions.size(), 2u);
  EXPECT_EQ(mixed.issues, Strings{tooLong});
  // Exactly 64 is no loss.
  std::string sixtyFour;
  for (int k = 0; k < 64; ++k) sixtyFour += "w" + std::to_string(k) + " ";
  // Reaching the cap exactly drops nothing, so no issue is reported.
  EXPECT_TRUE(parse(sixtyFour).issues.empty());
  EXPECT_EQ(parse(sixtyFour).andTerms.size(), 64u);
}

TEST(QueryFilter, AnyLineParsesWithoutThrowing) {
  const std::string lines[] = {
      "\"unclosed quote",
      "!",
      "size:..",
      "date:>2024",
      std::string(10'000, 'x'),
      std::string(10'000, '*'),
      "bad\xff\xfe utf8 \xc3",
      std::string("nul\0byte", 8),
      "/(unclosed/",
      "/[z-a]/",
      "/a{99999999}/",
      "kind: ext:| tag:, in: under:",
      "!!!! !kind: !size: ::: \"\"\"",
      "\xd0",
  };
  for (const auto& line : lines) {
    QueryFilter f;
    EXPECT_NO_THROW(f = parse(line)) << line.substr(0, 40);
  }
  EXPECT_EQ(parse("size:..").issues, (Strings{"Не удалось разобрать размер: .."}));
  EXPECT_EQ(parse("date:>2024").issues, (Strings{"Не удалось разобрать дату: >2024"}));
  // A single 10000-character word is kept whole.
  EXPECT_EQ(parse(std::string(10'000, 'x')).andTerms.at(0).at(0).size(), 10'000u);
  EXPECT_EQ(parse("/(unclosed/").pathFragments, (Strings{"/(unclosed/"}));
  // Invalid bytes are read as U+FFFD, lowercased like any other text.
  EXPECT_EQ(parse("A\xff").andTerms, (Terms{{"a\xef\xbf\xbd"}}));
  // An embedded NUL byte stays part of the term.
  EXPECT_EQ(parse(std::string("a\0b", 3)).andTerms, (Terms{{std::string("a\0b", 3)}}));
}

}  // namespace
