/*
 * UTF-8 helpers on raw bytes: ASCII input takes byte-wise fast paths, and anything else goes
 * through ICU's U8_NEXT/U8_PREV or UnicodeString.
 */
#include "platform/Text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace platform {

namespace {
bool allAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}
}  // namespace

bool isValidUtf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  const int32_t n = static_cast<int32_t>(bytes.size());
  int32_t i = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(s, i, n, c);
    // U8_NEXT yields a negative code point for an ill-formed sequence, such as a lone 0xC3 at the
    // end.
    if (c < 0) return false;
  }
  return true;
}

std::string repairUtf8(std::string_view bytes) {
  if (allAscii(bytes)) return std::string(bytes);
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  // U8_NEXT takes int32 lengths; longer input is repaired piece by piece is
  // unnecessary here: no name or path comes near 2 GiB.
  const int32_t n = static_cast<int32_t>(bytes.size());
  std::string out;
  out.reserve(bytes.size());
  int32_t i = 0;
  while (i < n) {
    const int32_t begin = i;
    if (s[i] < 0x80) {
      out.push_back(static_cast<char>(s[i]));
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(s, i, n, c);
    // Each ill-formed sequence U8_NEXT skips becomes one U+FFFD; well-formed ones are copied as
    // their original bytes.
    if (c < 0)
      out.append("\xEF\xBF\xBD");
    else
      out.append(bytes.data() + begin, static_cast<size_t>(i - begin));
  }
  return out;
}

std::string lowercaseFull(std::string_view text) {
  if (allAscii(text)) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // Full mapping may change the length: U+0130 becomes i plus U+0307, so two bytes grow to three.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string_view trimCodePoints(std::string_view text, bool (*drop)(int32_t codePoint)) {
  const auto* b = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t n = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < n) {
    int32_t i = begin;
    UChar32 c;
    U8_NEXT(b, i, n, c);
    if (!drop(c)) break;
    begin = i;
  }
  int32_t end = n;
  while (end > begin) {
    int32_t i = end;
    UChar32 c;
    // U8_PREV is bounded by begin, so the backward scan never reaches code points already kept at
    // the front.
    U8_PREV(b, begin, i, c);
    if (!drop(c)) break;
    end = i;
  }
  return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

std::string_view trimSpacesAndTabs(std::string_view text) {
  // A negative value from an invalid sequence fails the c >= 0 test, so trimming stops there; line
  // breaks are not Zs and stay.
  return trimCodePoints(text, [](int32_t c) { return c == '\t' || (c >= 0 && u_charType(c) == U_SPACE_SEPARATOR); });
}

}  // namespace platform
