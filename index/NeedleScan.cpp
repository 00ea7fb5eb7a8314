#include "index/NeedleScan.h"

#include <immintrin.h>

#include <cstring>

namespace NeedleScan {

namespace {

// Positions [from, len - n] one by one.
bool scalarTail(const char* hay, size_t from, size_t len, const char* needle, size_t n, OnHit onHit, void* ctx) {
  for (size_t i = from; i + n <= len; ++i) {
    if (hay[i] == needle[0] && hay[i + n - 1] == needle[n - 1] && std::memcmp(hay + i, needle, n) == 0) {
      if (!onHit(ctx, i)) return false;
    }
  }
  return true;
}

__attribute__((target("avx2"))) void scanAvx2(const char* hay, size_t len, const char* needle, size_t n,
                                               OnHit onHit, void* ctx) {
  const __m256i first = _mm256_set1_epi8(needle[0]);
  const __m256i last = _mm256_set1_epi8(needle[n - 1]);
  size_t i = 0;
  // Both loads of a block stay inside the range: i + n - 1 + 32 <= len.
  for (; i + n - 1 + 32 <= len; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + i + n - 1));
    uint32_t mask = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
    while (mask) {
      const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
      if (n <= 2 || std::memcmp(hay + i + bit + 1, needle + 1, n - 2) == 0) {
        if (!onHit(ctx, i + bit)) return;
      }
      mask &= mask - 1;
    }
  }
  scalarTail(hay, i, len, needle, n, onHit, ctx);
}

void scanSse2(const char* hay, size_t len, const char* needle, size_t n, OnHit onHit, void* ctx) {
  const __m128i first = _mm_set1_epi8(needle[0]);
  const __m128i last = _mm_set1_epi8(needle[n - 1]);
  size_t i = 0;
  for (; i + n - 1 + 16 <= len; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + n - 1));
    uint32_t mask = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
    while (mask) {
      const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
      if (n <= 2 || std::memcmp(hay + i + bit + 1, needle + 1, n - 2) == 0) {
        if (!onHit(ctx, i + bit)) return;
      }
      mask &= mask - 1;
    }
  }
  scalarTail(hay, i, len, needle, n, onHit, ctx);
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2");

}  // namespace

void forEach(const char* hay, size_t len, const char* needle, size_t n, OnHit onHit, void* context) {
  if (n == 0 || len < n) return;
  if (kHasAvx2) {
    scanAvx2(hay, len, needle, n, onHit, context);
  } else {
    scanSse2(hay, len, needle, n, onHit, context);
  }
}

}  // namespace NeedleScan
