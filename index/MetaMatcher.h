#pragma once
// The non-text conditions of one query (hidden state, kinds, extensions,
// size, date, path fragments, path prefixes and, unless ignored, tags),
// tested entry after entry during one scan.
//
// Path conditions are decided per folder, once per scan: a folder's path is
// its parent's path, a slash and its own name, so each folder carries the
// state of two small automata (one over the lowercased path for fragments,
// one over the raw path for prefixes) from its parent, and an entry only
// feeds its own name on from its folder's state. No path is built or
// lowercased again for each entry.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class FileIndex;
struct QueryFilter;
class BudgetMeter;

class MetaMatcher {
 public:
  // The meter, when given, is charged for the work of path and tag tests.
  MetaMatcher(const FileIndex& index, const QueryFilter& filter, bool ignoreTags, BudgetMeter* meter = nullptr);
  ~MetaMatcher();
  MetaMatcher(const MetaMatcher&) = delete;
  MetaMatcher& operator=(const MetaMatcher&) = delete;

  bool operator()(int32_t i) { return open_ || test(i); }

  // Whether the query has any condition on the path.
  bool hasPathConditions() const;

  struct Automata;

 private:
  bool test(int32_t i);
  bool pathsMatch(int32_t i);
  // The folder's automaton states, worked out on first use.
  uint64_t folderState(int32_t folder);

  const FileIndex& ix_;
  const QueryFilter& f_;
  bool ignoreTags_;
  // The query has no condition here: every entry passes, without a look at
  // its columns.
  bool open_ = false;
  BudgetMeter* meter_;
  std::unique_ptr<Automata> automata_;
  // Per entry: 0 = not worked out yet, else the packed folder state.
  struct FreeDeleter {
    void operator()(uint64_t* p) const;
  };
  std::unique_ptr<uint64_t[], FreeDeleter> memo_;
  std::vector<int32_t> chain_;
  std::string scratch_;
};
