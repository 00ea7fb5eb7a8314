#pragma once
// Wildcard matching of a whole text over user-perceived characters: "*" any
// run, "?" exactly one character, with one back-tracking point. A literal
// comparison is tried before "*" is read as a wildcard, so a "*" facing a "*"
// in the text matches it as a letter.
#include <string>
#include <string_view>
#include <vector>

class GlobMatcher {
 public:
  explicit GlobMatcher(std::string_view pattern, bool lowercaseNames = true);
  // The text as given.
  bool matches(std::string_view text) const;
  // A stored name (raw bytes): repaired, then lowercased with full Unicode
  // lowercasing unless the matcher was made without it.
  bool matchesName(std::string_view rawName) const;

 private:
  template <class At>
  bool run(size_t textLength, At textAt) const;
  bool matchComposed(std::string_view text) const;

  std::vector<std::string> chars_;
  bool lowercase_;
};
