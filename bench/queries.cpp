/*
 * Builds the benchmark query lists: random substrings cut from lowercased names of an index, drawn
 * by seeded generators so one index gives the same lists each run, plus a fixed set of heavy query
 * lines.
 */
#include "bench/queries.h"

#include <random>
#include <string_view>

namespace bench {

namespace {
// True at the end of s or where byte i is not a UTF-8 continuation byte (10xxxxxx), so a cut there
// never splits a character.
bool boundary(std::string_view s, size_t i) {
  return i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}
}  // namespace

std::vector<std::string> needles(const FileIndex& ix, size_t count, size_t minLen, size_t maxLen, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::string> out;
  while (out.size() < count) {
    // Draws entries 1 to count()-1, so the index needs at least two entries; minLen must not
    // exceed maxLen.
    const auto i = static_cast<int32_t>(1 + rng() % (ix.count() - 1));
    const std::string_view low = ix.rawLower(i);
    const size_t len = minLen + rng() % (maxLen - minLen + 1);
    // A rejected pick just draws again; the loop ends only when count needles are accepted, and
    // duplicates are kept.
    if (low.size() < len) continue;
    const size_t at = rng() % (low.size() - len + 1);
    if (!boundary(low, at) || !boundary(low, at + len)) continue;
    const std::string n(low.substr(at, len));
    if (n.find_first_of(" |\"*?!:/") != std::string::npos) continue;
    out.push_back(n);
  }
  return out;
}

QueryLists standardQueries(const FileIndex& ix) {
  QueryLists q;
  q.words = needles(ix, 60, 3, 8, 11);
  q.words2 = needles(ix, 60, 2, 2, 12);
  const auto a = needles(ix, 60, 3, 6, 13);
  const auto b = needles(ix, 60, 2, 4, 14);
  // Distinct seeds keep the lists apart; multi pairs a[k] with b[k] by a space, giving 60 two-term
  // queries.
  for (size_t k = 0; k < a.size(); ++k) q.multi.push_back(a[k] + " " + b[k]);
  return q;
}

std::vector<HostileQuery> hostileQueries() {
  // Syllables the generator builds names from, so every term finds plenty.
  static const char* const syllables[] = {"ro", "te", "an", "re", "port", "do", "ka", "mi", "lo", "ver"};
  std::string words, fragments, exclusions = "e";
  for (int k = 0; k < 10'000; ++k) words += std::string(k ? " " : "") + syllables[k % 10];
  // Cycles through the syllables with the digit k % 7: "/ro0 /te1 /an2 ...".
  for (int k = 0; k < 2'000; ++k) fragments += std::string(k ? " /" : "/") + syllables[k % 10] + std::to_string(k % 7);
  for (int k = 0; k < 2'000; ++k) exclusions += std::string(" !") + syllables[k % 10] + std::to_string(k);
  return {
      {"word and (.|.)*", "report /(.|.)*\\d$/"},
      {"word and (\\w+\\s?)+", "report /(\\w+\\s?)+$/"},
      {"(\\w+\\s?)+ alone", "/(\\w+\\s?)+$/"},
      {"word and no-JIT (?:.|.)*", "a /(*NO_JIT)(*NO_START_OPT)(?:.|.)*#$/"},
      {"no-JIT (?:.|.)* alone", "/(*NO_JIT)(*NO_START_OPT)(?:.|.)*#$/"},
      {"no-JIT (.|.)* alone", "/(*NO_JIT)(.|.)*\\d$/"},
      {"back reference", "re /(*NO_JIT)(\\w+\\s?)+\\1$/"},
      {"10000 words", words},
      {"2000 fragments", fragments},
      {"2000 exclusions", exclusions},
      {"fragment alone", "/qq"},
      {"backtracking glob", "*a*e*o*r*t*.zzz"},
  };
}

}  // namespace bench
