#pragma once
// How many searches the search window sent to the index service in this
// process. Nothing of it is stored; every run starts at 0.
#include <cstdint>

class IndexStats {
 public:
  static IndexStats& shared();

  void registerSearch() { ++searches_; }
  int64_t searches() const { return searches_; }

 private:
  IndexStats() = default;
  int64_t searches_ = 0;  // main thread only
};
