#include "index/NameConditions.h"

#include <algorithm>
#include <cstring>

NameConditions::NameConditions(const QueryFilter& f) : f_(f) {
  globs_.reserve(f.globs.size());
  for (const auto& g : f.globs) globs_.emplace_back(g);
  if (!f.andTerms.empty()) {
    source_ = Source::words;
    for (const auto& t : f.andTerms.front()) first_.push_back(&t);
    std::stable_sort(first_.begin(), first_.end(),
                     [](const std::string* a, const std::string* b) { return a->size() > b->size(); });
    // Each further word and exclusion is one more look into the name.
    wordUnits_ = 1 + static_cast<int>((f.andTerms.size() + f.excludeTerms.size()) / 8);
  } else {
    source_ = hasPatterns() ? Source::patterns : Source::entries;
  }
}

bool NameConditions::inName(const FileIndex& ix, int32_t i, const std::string& term) {
  // Names are short: a look for the term's first byte and a comparison of
  // the rest costs less here than setting up a general substring search.
  const size_t off = ix.nameOff[i];
  const size_t end = std::min<size_t>(off + ix.nameLen[i], ix.lowers.size());
  const size_t m = term.size();
  if (m == 0 || off >= end || end - off < m) return false;
  const char* name = ix.lowers.data() + off;
  const size_t last = end - off - m;  // the last place the term may start
  for (size_t p = 0; p <= last;) {
    const void* hit = std::memchr(name + p, term[0], last - p + 1);
    if (!hit) return false;
    p = static_cast<size_t>(static_cast<const char*>(hit) - name);
    if (std::memcmp(name + p + 1, term.data() + 1, m - 1) == 0) return true;
    ++p;
  }
  return false;
}

bool NameConditions::wordsHold(const FileIndex& ix, int32_t i) const {
  // The candidate's name holds a word of the first group: that is where it
  // was found.
  for (size_t g = 1; g < f_.andTerms.size(); ++g) {
    const auto& group = f_.andTerms[g];
    if (std::none_of(group.begin(), group.end(), [&](const std::string& t) { return inName(ix, i, t); }))
      return false;
  }
  return std::none_of(f_.excludeTerms.begin(), f_.excludeTerms.end(),
                      [&](const std::string& t) { return inName(ix, i, t); });
}

bool NameConditions::patternsHold(const FileIndex& ix, int32_t i, std::string_view name, BudgetMeter& meter) const {
  for (const auto& re : f_.regexes) {
    if (meter.spend(BudgetMeter::heavyUnits)) return false;
    if (re.decideName(name, meter.budget()) != Regex::Verdict::yes) return false;
  }
  for (const auto& g : globs_) {
    meter.spend(BudgetMeter::globUnits);
    if (!g.matchesName(name, ix.rawLower(i))) return false;
  }
  return true;
}
