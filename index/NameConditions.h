#pragma once
// How a query chooses its rows by name, shared by the search and the facet
// counts so that the two can never disagree: which entries a search starts
// from (the occurrences of the first word group, or every entry), and the
// name conditions it then tests on each (the further word groups and the
// exclusions, the expressions and the globs). The non-text conditions are
// MetaMatcher's.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "index/FileIndex.h"
#include "index/GlobMatcher.h"
#include "index/QueryFilter.h"
#include "index/SearchBudget.h"

class NameConditions {
 public:
  enum class Source {
    words,     // the occurrences of the first word group's alternatives
    patterns,  // every entry, tested by its expressions and globs
    entries,   // every entry, tested by its non-text conditions alone
  };

  explicit NameConditions(const QueryFilter& f);
  NameConditions(const NameConditions&) = delete;
  NameConditions& operator=(const NameConditions&) = delete;

  Source source() const { return source_; }
  // The first group's alternatives, longer ones first (a stable sort).
  const std::vector<const std::string*>& firstGroup() const { return first_; }
  // What testing the words of one candidate costs in budget units.
  int wordUnits() const { return wordUnits_; }

  // A candidate the first group brought up: every further group has an
  // alternative in its name, and no exclusion lies there. Exclusions count
  // only where words drive the search.
  bool wordsHold(const FileIndex& ix, int32_t i) const;
  bool hasPatterns() const { return !f_.regexes.empty() || !globs_.empty(); }
  // Every expression finds a match in the name and every glob matches it.
  // Each test is charged to the meter; a name that an expression cannot
  // decide fails (the budget records it).
  bool patternsHold(const FileIndex& ix, int32_t i, BudgetMeter& meter) const {
    return patternsHold(ix, i, ix.rawName(i), meter);
  }
  bool patternsHold(const FileIndex& ix, int32_t i, std::string_view name, BudgetMeter& meter) const;

  // Whether the term lies wholly inside the entry's lowercased name.
  static bool inName(const FileIndex& ix, int32_t i, const std::string& term);

 private:
  const QueryFilter& f_;
  Source source_;
  std::vector<const std::string*> first_;
  std::vector<GlobMatcher> globs_;
  int wordUnits_ = 1;
};
