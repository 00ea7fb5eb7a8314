#pragma once
// Wildcard matching of a whole text over user-perceived characters: "*" any
// run, "?" exactly one character, with one back-tracking point. A literal
// comparison is tried before "*" is read as a wildcard, so a "*" facing a "*"
// in the text matches it as a letter.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class GlobMatcher {
 public:
  explicit GlobMatcher(std::string_view pattern, bool lowercaseNames = true);
  // The text as given.
  bool matches(std::string_view text) const;
  // A stored name (raw bytes): repaired, then lowercased with full Unicode
  // lowercasing unless the matcher was made without it. tableLower is the
  // name's twin in the index's lowercased buffer: when its characters need
  // no further lowercasing, composing or clustering, it is matched as it
  // stands, without building any text.
  bool matchesName(std::string_view rawName, std::string_view tableLower) const;

 private:
  template <class At>
  bool run(size_t textLength, At textAt) const;
  bool matchComposed(std::string_view text) const;

  // The pattern's characters as spans of pattern_, each a wildcard or a
  // literal compared by its bytes.
  enum class Kind : uint8_t { literal, any, star };
  struct Char {
    uint32_t off;
    uint32_t len;
    Kind kind;
  };
  std::string pattern_;
  std::vector<Char> chars_;
  std::string literal_;
  bool lowercase_;
};
