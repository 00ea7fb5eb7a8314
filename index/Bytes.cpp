/*
 * Lowercases UTF-8 names byte for byte. ASCII capitals and a fixed set of two-byte sequences are
 * rewritten at the same length, and every other byte is copied, so each appendLowercased overload
 * just grows its target by len bytes and fills that tail. lowercasedIsFull reports when this
 * mapping is the whole lowercasing, and find searches a byte range.
 */
#include "index/Bytes.h"

#include <cstring>

namespace Bytes {

namespace {
// Writes len lowercased bytes of src to dst (which may alias nothing).
inline void lowerInto(const unsigned char* s, size_t n, unsigned char* d) {
  size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      d[i] = (b >= 0x41 && b <= 0x5A) ? static_cast<unsigned char>(b + 0x20) : b;
      ++i;
    } else if (b >= 0xC0 && b <= 0xDF && i + 1 < n) {
      unsigned char l = b;
      unsigned char t = s[i + 1];
      if (l == 0xC3) {
        if (t >= 0x80 && t <= 0x9E && t != 0x97) t = static_cast<unsigned char>(t + 0x20);
      } else if (l == 0xD0) {
        if (t >= 0x80 && t <= 0x8F) {
          // Moving to the next lead keeps the length at two bytes: D0 85 becomes D1 95 (0x85 +
          // 0x10).
          l = 0xD1;
          t = static_cast<unsigned char>(t + 0x10);
        } else if (t >= 0x90 && t <= 0x9F) {
          t = static_cast<unsigned char>(t + 0x20);
        } else if (t >= 0xA0 && t <= 0xAF) {
          // D0 A5 becomes D1 85 (0xA5 - 0x20).
          l = 0xD1;
          t = static_cast<unsigned char>(t - 0x20);
        }
      } else if (l == 0xD2 && t == 0x90) {
        t = 0x91;
      }
      d[i] = l;
      d[i + 1] = t;
      i += 2;
    } else {
      d[i] = b;
      ++i;
    }
  }
}
}  // namespace

template <class Vec>
bool appendLowercasedTo(const char* src, size_t len, Vec& out) {
  // The old end is kept before the resize, since resizing may move the data; the new bytes are
  // overwritten, never read.
  const size_t at = out.size();
  out.resize(at + len);
  lowerInto(reinterpret_cast<const unsigned char*>(src), len, reinterpret_cast<unsigned char*>(out.data() + at));
  return true;
}

bool appendLowercased(const char* src, size_t len, std::vector<char>& out) {
  return appendLowercasedTo(src, len, out);
}

bool appendLowercased(const char* src, size_t len, Column<char>& out) {
  lowerInto(reinterpret_cast<const unsigned char*>(src), len, reinterpret_cast<unsigned char*>(out.grow(len)));
  return true;
}

bool appendLowercased(std::string_view src, std::string& out) {
  const size_t at = out.size();
  out.resize(at + src.size());
  lowerInto(reinterpret_cast<const unsigned char*>(src.data()), src.size(),
            reinterpret_cast<unsigned char*>(out.data() + at));
  return true;
}

std::string lowercased(std::string_view text) {
  std::string out;
  appendLowercased(text, out);
  return out;
}

bool lowercasedIsFull(std::string_view raw) {
  const auto* s = reinterpret_cast<const unsigned char*>(raw.data());
  const size_t n = raw.size();
  for (size_t i = 0; i < n;) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    // A non-ASCII byte needs a continuation byte after it; a lead at the end or a bad trail gives
    // false.
    if (i + 1 >= n) return false;
    const unsigned char t = s[i + 1];
    if (t < 0x80 || t > 0xBF) return false;
    // U+00C0-U+00FF, U+0400-U+045F, and the pair U+0490/U+0491.
    const bool plain = b == 0xC3 || b == 0xD0 || (b == 0xD1 && t <= 0x9F) || (b == 0xD2 && (t == 0x90 || t == 0x91));
    // Any other lead gives false, including three- and four-byte leads and stray continuation
    // bytes.
    if (!plain) return false;
    i += 2;
  }
  return true;
}

std::optional<size_t> find(std::string_view hay, size_t start, size_t end, std::string_view needle) {
  // end is clamped, and the result is an offset into the whole hay: find("abcabc", 1, 6, "abc")
  // gives 3.
  if (end > hay.size()) end = hay.size();
  if (needle.empty() || start >= end || end - start < needle.size()) return std::nullopt;
  const void* p = memmem(hay.data() + start, end - start, needle.data(), needle.size());
  if (!p) return std::nullopt;
  return static_cast<size_t>(static_cast<const char*>(p) - hay.data());
}

}  // namespace Bytes
