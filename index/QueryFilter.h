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

// A compiled regular expression (PCRE2, UTF and Unicode properties). Every
// match runs under a match and a depth limit: an expression that would
// backtrack for ages on one name counts as not matching it.
class Regex {
 public:
  static std::optional<Regex> compile(std::string_view pattern, bool caseSensitive);
  // Whether the expression matches anywhere in text (valid UTF-8).
  bool matches(std::string_view text) const;
  // The same for a stored name, which may hold invalid UTF-8: such bytes are
  // read as U+FFFD, as the name is shown.
  bool matchesName(std::string_view rawName) const;
  const std::string& pattern() const { return pattern_; }
  bool caseSensitive() const { return caseSensitive_; }

  static constexpr uint32_t matchLimit = 20'000;
  static constexpr uint32_t depthLimit = 2'000;

  struct Compiled;

 private:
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
  // message in issues.
  static QueryFilter parse(std::string_view text);
  static QueryFilter parse(std::string_view text, int64_t now);
  // The expression a word writes between slashes ("/x/", "/x/c"), if any.
  static std::optional<Regex> parseRegex(std::string_view word);
  static const std::set<std::string, std::less<>>& operators();
};
