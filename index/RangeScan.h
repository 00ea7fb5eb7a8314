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

namespace detail {

// Runs blocks 0, 1, ... side by side: makeWorker() is called once per worker
// and returns a callable bool(size_t b) that scans block b and says whether
// it went to its end. Once the finished blocks form a prefix of weight(b)
// summing to cap, or holding a block cut short, no later block starts.
// Returns which blocks were finished.
template <class MakeWorker, class Weight>
std::vector<char> inOrder(size_t blocks, size_t cap, MakeWorker&& makeWorker, Weight&& weight) {
  std::vector<char> done(blocks, 0);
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
    auto scan = makeWorker();
    for (;;) {
      const size_t b = next.fetch_add(1);
      if (b >= end.load()) return;
      const bool whole = scan(b);
      std::lock_guard lk(mu);
      done[b] = 1;
      if (!whole) lowerEnd(b + 1);
      while (prefix < blocks && done[prefix]) {
        prefixCount += weight(prefix);
        ++prefix;
        if (prefixCount >= cap) {
          lowerEnd(prefix);
          break;
        }
      }
    }
  });
  return done;
}

}  // namespace detail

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
    bool whole = true;
  };
  std::vector<Part> parts(blocks);
  const auto done = detail::inOrder(
      blocks, cap,
      [&] {
        return [&, scan = makeLane()](size_t b) mutable {
          Part& part = parts[b];
          part.whole = scan(b * block, std::min(n, (b + 1) * block), part.out, cap);
          return part.whole;
        };
      },
      [&](size_t b) { return parts[b].out.size(); });
  size_t total = 0;
  for (size_t b = 0; b < blocks; ++b) total += done[b] ? parts[b].out.size() : 0;
  std::vector<T> all;
  all.reserve(std::min(total, cap));
  for (size_t b = 0; b < blocks; ++b) {
    const Part& p = parts[b];
    if (!done[b]) break;
    const size_t take = std::min(p.out.size(), cap - all.size());
    all.insert(all.end(), p.out.begin(), p.out.begin() + static_cast<ptrdiff_t>(take));
    if (!p.whole || all.size() >= cap) break;
  }
  return all;
}

// The same for a scan that sums what it finds rather than listing it: each
// block gives one Acc, and weight(acc) says how many matches it holds.
// makeLane() returns a callable bool(size_t from, size_t to, Acc& acc,
// size_t room) that adds [from, to) in index order, stopping once acc holds
// room matches, and returns false when it stopped before the end of its
// range for another reason. Returns the finished blocks from the first on,
// in order, as far as a single pass would have gone: up to the block at
// which the matches so far reach cap, or up to a block cut short.
template <class Acc>
struct Block {
  Acc acc{};
  size_t from = 0;
  size_t to = 0;
  bool whole = true;
};

template <class Acc, class MakeLane, class Weight>
std::vector<Block<Acc>> sumBlocks(size_t n, size_t cap, MakeLane&& makeLane, Weight&& weight,
                                  size_t block = kBlock) {
  if (n == 0 || cap == 0) return {};
  const size_t blocks = (n + block - 1) / block;
  std::vector<Block<Acc>> parts(blocks);
  const auto done = detail::inOrder(
      blocks, cap,
      [&] {
        return [&, scan = makeLane()](size_t b) mutable {
          Block<Acc>& part = parts[b];
          part.from = b * block;
          part.to = std::min(n, (b + 1) * block);
          part.whole = scan(part.from, part.to, part.acc, cap);
          return part.whole;
        };
      },
      [&](size_t b) { return weight(parts[b].acc); });
  std::vector<Block<Acc>> out;
  size_t count = 0;
  for (size_t b = 0; b < blocks && done[b]; ++b) {
    out.push_back(std::move(parts[b]));
    count += weight(out.back().acc);
    if (!out.back().whole || count >= cap) break;
  }
  return out;
}

}  // namespace RangeScan
