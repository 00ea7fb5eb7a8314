#pragma once
// The fixed query lists the search and service benchmarks share: needles cut
// from the generated names themselves, so every query finds something.
#include <cstdint>
#include <string>
#include <vector>

#include "index/FileIndex.h"

namespace bench {

// count needles of minLen..maxLen bytes (whole characters), free of any
// character the query syntax reads.
std::vector<std::string> needles(const FileIndex& ix, size_t count, size_t minLen, size_t maxLen, uint64_t seed);

struct QueryLists {
  std::vector<std::string> words;   // 3 to 8 bytes
  std::vector<std::string> words2;  // 2 bytes
  std::vector<std::string> multi;   // two words, AND
};
QueryLists standardQueries(const FileIndex& ix);

// Lines that could once hold the data queue for seconds or minutes on a
// generated index: runaway regular expressions (with and without the JIT,
// after a word and alone), a back reference no start can decide, pasted
// texts of thousands of words, exclusions and path fragments, a fragment
// that matches nothing, a glob that backtracks.
struct HostileQuery {
  std::string label;
  std::string line;
};
std::vector<HostileQuery> hostileQueries();

}  // namespace bench
