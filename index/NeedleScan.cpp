#include "index/NeedleScan.h"

#include <immintrin.h>

#include <array>
#include <cstring>

namespace NeedleScan {

namespace {

// How common each byte is in file names, roughly (higher: more common).
// Candidates are found by two bytes of the needle, and the rarer the two,
// the fewer candidates need a full comparison.
constexpr std::array<uint8_t, 256> kCommon = [] {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = 10;
  // Letters in order of frequency, most common first.
  const char* letters = "etaoinsrhldcumfpgwybvkxjqz";
  for (int k = 0; letters[k]; ++k) {
    t[static_cast<uint8_t>(letters[k])] = static_cast<uint8_t>(200 - 6 * k);
  }
  for (int d = '0'; d <= '9'; ++d) t[static_cast<size_t>(d)] = 120;
  for (const char c : {'.', '_', '-', ' '}) t[static_cast<uint8_t>(c)] = 150;
  // UTF-8: the lead bytes of Cyrillic and Latin-1 letters start most
  // characters beyond ASCII; continuation bytes are spread over 64 values.
  t[0xD0] = t[0xD1] = 220;
  t[0xC3] = 120;
  for (int b = 0x80; b < 0xC0; ++b) t[static_cast<size_t>(b)] = 60;
  return t;
}();

// The two positions of the needle whose bytes are rarest (first < second);
// both 0 for a needle of one byte.
struct Probe {
  size_t first = 0, second = 0;
};
Probe choose(const char* needle, size_t n) {
  if (n == 1) return {};
  if (n == 2) return {0, 1};
  size_t a = 0, b = n - 1;
  // The rarest byte, then the rarest other position.
  const auto rank = [&](size_t i) { return kCommon[static_cast<uint8_t>(needle[i])]; };
  for (size_t i = 0; i < n; ++i)
    if (rank(i) < rank(a)) a = i;
  b = a == 0 ? 1 : 0;
  for (size_t i = 0; i < n; ++i)
    if (i != a && (rank(i) < rank(b) || (rank(i) == rank(b) && needle[i] != needle[a] && needle[b] == needle[a])))
      b = i;
  return a < b ? Probe{a, b} : Probe{b, a};
}

// Positions [from, len - n] one by one.
bool scalarTail(const char* hay, size_t from, size_t len, const char* needle, size_t n, OnHit onHit, void* ctx) {
  for (size_t i = from; i + n <= len; ++i) {
    if (hay[i] == needle[0] && hay[i + n - 1] == needle[n - 1] && std::memcmp(hay + i, needle, n) == 0) {
      if (!onHit(ctx, i)) return false;
    }
  }
  return true;
}

// Reports the candidates of one mask; false once onHit asked to stop.
inline bool report(uint32_t mask, const char* hay, size_t at, const char* needle, size_t n, OnHit onHit,
                   void* ctx) {
  while (mask) {
    const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
    if (n <= 2 || std::memcmp(hay + at + bit, needle, n) == 0) {
      if (!onHit(ctx, at + bit)) return false;
    }
    mask &= mask - 1;
  }
  return true;
}

// Which of the 32 positions from at hold both probe bytes.
__attribute__((target("avx2"), always_inline)) inline uint32_t pairMask(const char* at, Probe p, __m256i first,
                                                                        __m256i second) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + p.first));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + p.second));
  return static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, second))));
}

__attribute__((target("avx2"))) void scanAvx2(const char* hay, size_t len, const char* needle, size_t n,
                                               OnHit onHit, void* ctx) {
  const Probe p = choose(needle, n);
  const __m256i first = _mm256_set1_epi8(needle[p.first]);
  const __m256i second = _mm256_set1_epi8(needle[p.second]);
  size_t i = 0;
  // Every load stays inside the range: i + n - 1 + 64 <= len. Two blocks a
  // turn, so a stretch without candidates costs one test per 64 bytes.
  for (; i + n - 1 + 64 <= len; i += 64) {
    const uint32_t lo = pairMask(hay + i, p, first, second);
    const uint32_t hi = pairMask(hay + i + 32, p, first, second);
    if ((lo | hi) == 0) continue;
    if (!report(lo, hay, i, needle, n, onHit, ctx) || !report(hi, hay, i + 32, needle, n, onHit, ctx)) return;
  }
  for (; i + n - 1 + 32 <= len; i += 32)
    if (!report(pairMask(hay + i, p, first, second), hay, i, needle, n, onHit, ctx)) return;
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

int32_t subsequenceScalar(const char* name, size_t len, const char* needle, size_t n) {
  if (n == 0) return 0;
  if (len == 0) return -1;
  const char* end = name + len;
  const char* at = static_cast<const char*>(std::memchr(name, needle[0], len));
  if (!at) return -1;
  const auto first = static_cast<int32_t>(at - name);
  for (size_t m = 1; m < n; ++m) {
    ++at;
    if (at >= end) return -1;
    at = static_cast<const char*>(std::memchr(at, needle[m], static_cast<size_t>(end - at)));
    if (!at) return -1;
  }
  return first;
}

bool subsequenceScalarRun(const NameRun& names, size_t from, size_t to, const char* needle, size_t n,
                          OnMatch onMatch, void* ctx) {
  for (size_t k = from; k < to; ++k) {
    const int32_t first = subsequenceScalar(names.bytes + names.offs[k], names.lens[k], needle, n);
    if (first >= 0 && !onMatch(ctx, k, first)) return false;
  }
  return true;
}

// Where byte c is among the 64 bytes loaded as lo and hi, as a bit mask.
__attribute__((target("avx2"), always_inline)) inline uint64_t byteMask(__m256i lo, __m256i hi, __m256i c) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, c))) |
         uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, c)))} << 32;
}

// Names of up to 64 bytes are tested on one 64-byte load: a name without
// the two rare bytes is passed over at once; otherwise each needle byte is
// taken at the lowest set bit of its mask above the one before.
__attribute__((target("avx2"))) void subsequenceAvx2(const NameRun& names, size_t from, size_t to,
                                                      const char* needle, size_t n, const char rare[2],
                                                      OnMatch onMatch, void* ctx) {
  const __m256i r0 = _mm256_set1_epi8(rare[0]);
  const __m256i r1 = _mm256_set1_epi8(rare[1]);
  for (size_t k = from; k < to; ++k) {
    const size_t len = names.lens[k];
    const size_t off = names.offs[k];
    if (len == 0) continue;
    if (len > 64 || off + 64 > names.size) {
      const int32_t first = subsequenceScalar(names.bytes + off, len, needle, n);
      if (first >= 0 && !onMatch(ctx, k, first)) return;
      continue;
    }
    const char* name = names.bytes + off;
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(name));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(name + 32));
    const uint64_t inName = len == 64 ? ~uint64_t{0} : (uint64_t{1} << len) - 1;
    if (!(byteMask(lo, hi, r0) & inName) || !(byteMask(lo, hi, r1) & inName)) continue;
    uint64_t avail = inName;
    int32_t first = -1;
    size_t m = 0;
    for (; m < n; ++m) {
      const uint64_t here = byteMask(lo, hi, _mm256_set1_epi8(needle[m])) & avail;
      if (!here) break;
      const int p = __builtin_ctzll(here);
      if (m == 0) first = p;
      avail = p == 63 ? 0 : avail & ~((uint64_t{2} << p) - 1);
    }
    if (m == n && !onMatch(ctx, k, first)) return;
  }
}

}  // namespace

void forEach(const char* hay, size_t len, const char* needle, size_t n, OnHit onHit, void* context) {
  if (n == 0 || len < n) return;
  if (kHasAvx2) {
    scanAvx2(hay, len, needle, n, onHit, context);
  } else {
    scanSse2(hay, len, needle, n, onHit, context);
  }
}

void forEachSubsequence(const NameRun& names, size_t from, size_t to, const char* needle, size_t n,
                        const char rare[2], OnMatch onMatch, void* context) {
  if (n == 0) {
    for (size_t k = from; k < to; ++k)
      if (!onMatch(context, k, 0)) return;
    return;
  }
  if (kHasAvx2) {
    subsequenceAvx2(names, from, to, needle, n, rare, onMatch, context);
  } else {
    subsequenceScalarRun(names, from, to, needle, n, onMatch, context);
  }
}

}  // namespace NeedleScan
