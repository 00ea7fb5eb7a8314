#pragma once
// A parsed search line: AND of OR groups of lowercased byte terms, excluded
// terms, kinds and extensions with their exclusions, regular expressions,
// globs, tags, size and date ranges, path prefixes and fragments, a hidden
// condition and the Russian messages about words the parser rejected.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "index/FileKind.h"

// Bounds on a size in bytes; both inclusive, an absent bound is open.
struct SizeRange {
  std::optional<int64_t> min;
  std::optional<int64_t> max;
  bool isEmpty() const { return !min && !max; }
  bool operator==(const SizeRange&) const = default;
};

// Bounds on a modification time in seconds since 1970; both inclusive.
struct DateRange {
  std::optional<int64_t> from;
  std::optional<int64_t> to;
  bool isEmpty() const { return !from && !to; }
  bool operator==(const DateRange&) const = default;
};

class SearchBudget;

// A compiled regular expression (PCRE2, UTF and Unicode properties). Every
// match runs under a match and a depth limit, so no single name can stall a
// scan. When the backtracking matcher gives up at a limit, the name is
// decided again by the automaton matcher, which never backtracks, and, for
// expressions it cannot run (back references), start position by start
// position, each within the limits of its own. A name that still cannot be
// decided is left out and counted as undecided.
class Regex {
 public:
  enum class Verdict { no, yes, undecided };

  static std::optional<Regex> compile(std::string_view pattern, bool caseSensitive);
  // Whether the expression matches anywhere in text (valid UTF-8). A budget,
  // when given, is watched between retries and learns of undecided names.
  Verdict decide(std::string_view text, SearchBudget* budget = nullptr) const;
  bool matches(std::string_view text) const { return decide(text) == Verdict::yes; }
  // The same for a stored name, which may hold invalid UTF-8: such bytes are
  // read as U+FFFD, as the name is shown.
  Verdict decideName(std::string_view rawName, SearchBudget* budget = nullptr) const;
  bool matchesName(std::string_view rawName) const { return decideName(rawName) == Verdict::yes; }
  const std::string& pattern() const { return pattern_; }
  bool caseSensitive() const { return caseSensitive_; }

  static constexpr uint32_t matchLimit = 20'000;
  static constexpr uint32_t depthLimit = 2'000;

  struct Compiled;

 private:
  // The verdict, or nothing when the text is not valid UTF-8.
  std::optional<Verdict> decideChecked(std::string_view text, SearchBudget* budget) const;

  std::shared_ptr<const Compiled> code_;
  std::string pattern_;
  bool caseSensitive_ = false;
};

using KindSet = std::set<FileKind, KindOrder>;

struct QueryFilter {
  std::vector<std::vector<std::string>> andTerms;
  std::vector<std::string> excludeTerms;
  KindSet kinds;
  std::set<std::string, std::less<>> extensions;
  KindSet excludedKinds;
  std::set<std::string, std::less<>> excludedExtensions;
  std::vector<Regex> regexes;
  std::vector<std::string> globs;
  std::set<std::string> tags;
  SizeRange size;
  DateRange modified;
  std::vector<std::string> pathPrefixes;
  std::vector<std::string> pathFragments;
  std::optional<bool> hiddenOnly;
  std::vector<std::string> issues;

  bool isEmpty() const;
  bool hasText() const { return !andTerms.empty(); }

  // Parses a typed line; now (seconds since 1970) anchors "date:" keywords.
  // Never throws: unusable words become plain text, are ignored, or leave a
  // message in issues. Only the first maxConditions conditions of a line
  // count (a word adds one for each term, extension, kind or tag it names);
  // the rest is dropped with an issue, so a pasted text cannot make every
  // entry test as long as the text.
  static QueryFilter parse(std::string_view text);
  static QueryFilter parse(std::string_view text, int64_t now);
  // The expression a word writes between slashes ("/x/", "/x/c"), if any.
  static std::optional<Regex> parseRegex(std::string_view word);
  static const std::set<std::string, std::less<>>& operators();

  static constexpr size_t maxConditions = 64;
};
