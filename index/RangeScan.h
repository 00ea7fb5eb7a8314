#pragma once
// A scan over every entry that runs in blocks side by side and still gives
// what one pass in index order would: the first `cap` matches in index
// order. Workers claim blocks in ascending order; each keeps its own state
// (a budget meter, a meta test) across the blocks it claims. Once the blocks
// finished so far form a prefix holding cap matches, no later block starts.
// A block its worker cut short (the budget ran out) ends the answer: what
// came before it, and its own matches, are what a single pass would have
// found by then.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include "platform/Queues.h"

namespace RangeScan {

// Entries per block: small enough that a cap reached early leaves little
// wasted work in flight, large enough that claiming costs nothing.
constexpr size_t kBlock = 16'384;

// makeLane() is called once per worker and returns a callable
// bool(size_t from, size_t to, std::vector<T>& out, size_t room) that appends
// the matches of [from, to) in index order, at most room of them, and returns
// false when it stopped before the end of its range for another reason.
// Items are entries by default; block gives another size of block (bytes of
// a buffer, say).
template <class T, class MakeLane>
std::vector<T> collect(size_t n, size_t cap, MakeLane&& makeLane, size_t block = kBlock) {
  if (n == 0 || cap == 0) return {};
  const size_t blocks = (n + block - 1) / block;
  struct Part {
    std::vector<T> out;
    bool done = false;
    bool whole = true;
  };
  std::vector<Part> parts(blocks);
  std::atomic<size_t> next{0};
  std::atomic<size_t> end{blocks};  // blocks from here on are not needed
  std::mutex mu;
  size_t prefix = 0, prefixCount = 0;
  const auto lowerEnd = [&](size_t e) {
    size_t cur = end.load();
    while (e < cur && !end.compare_exchange_weak(cur, e)) {
    }
  };
  const size_t lanes = std::min(blocks, static_cast<size_t>(std::max(1, platform::activeProcessorCount())));
  platform::parallelFor(lanes, [&](size_t) {
    auto scan = makeLane();
    for (;;) {
      const size_t b = next.fetch_add(1);
      if (b >= end.load()) return;
      Part& part = parts[b];
      part.whole = scan(b * block, std::min(n, (b + 1) * block), part.out, cap);
      std::lock_guard lk(mu);
      part.done = true;
      if (!part.whole) lowerEnd(b + 1);
      while (prefix < blocks && parts[prefix].done) {
        prefixCount += parts[prefix].out.size();
        ++prefix;
        if (prefixCount >= cap) {
          lowerEnd(prefix);
          break;
        }
      }
    }
  });
  size_t total = 0;
  for (const Part& p : parts) total += p.done ? p.out.size() : 0;
  std::vector<T> all;
  all.reserve(std::min(total, cap));
  for (const Part& p : parts) {
    if (!p.done) break;
    const size_t take = std::min(p.out.size(), cap - all.size());
    all.insert(all.end(), p.out.begin(), p.out.begin() + static_cast<ptrdiff_t>(take));
    if (!p.whole || all.size() >= cap) break;
  }
  return all;
}

}  // namespace RangeScan
