#pragma once
// Finds every occurrence of a short needle in a byte range, in position
// order. Candidate positions come from comparing two of the needle's bytes
// (with AVX2 the two that are rarest in file names, else its first and last)
// against 32 (AVX2) or 16 (SSE2) haystack bytes at once; only those are
// compared in full. Far faster than one memmem call per occurrence.
#include <cstddef>
#include <cstdint>

namespace NeedleScan {

// Calls onHit(position) for each occurrence of needle[0, n) that starts in
// [0, len - n]; stops early when onHit returns false. n must be at least 1.
using OnHit = bool (*)(void* context, size_t position);
void forEach(const char* hay, size_t len, const char* needle, size_t n, OnHit onHit, void* context);

template <class F>
void forEach(const char* hay, size_t len, const char* needle, size_t n, F&& f) {
  forEach(
      hay, len, needle, n, [](void* c, size_t p) { return (*static_cast<F*>(c))(p); },
      static_cast<void*>(&f));
}

// Names laid out as one buffer: name k is bytes[offs[k], offs[k] + lens[k]).
struct NameRun {
  const char* bytes;
  size_t size;
  const uint32_t* offs;
  const uint16_t* lens;
};

// Calls onMatch(entry, first) for each name k in [from, to) that holds the
// needle's bytes in order, each at the earliest place after the one before
// (first: where the first was taken), in order; stops
// early when onMatch returns false. rare: two of the needle's bytes that few
// names hold, tested first.
using OnMatch = bool (*)(void* context, size_t entry, int32_t first);
void forEachSubsequence(const NameRun& names, size_t from, size_t to, const char* needle, size_t n, const char rare[2],
                        OnMatch onMatch, void* context);

template <class F>
void forEachSubsequence(const NameRun& names, size_t from, size_t to, const char* needle, size_t n,
                        const char rare[2], F&& f) {
  forEachSubsequence(
      names, from, to, needle, n, rare,
      [](void* c, size_t e, int32_t first) { return (*static_cast<F*>(c))(e, first); }, static_cast<void*>(&f));
}

}  // namespace NeedleScan
