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

}  // namespace NeedleScan
