#include "index/NameConditions.h"

#include <algorithm>

#include "index/Bytes.h"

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
  const size_t off = ix.nameOff[i];
  return Bytes::find(std::string_view(ix.lowers.data(), ix.lowers.size()), off, off + ix.nameLen[i], term)
      .has_value();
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
