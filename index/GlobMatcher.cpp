#include "index/GlobMatcher.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf8.h>

#include <cstring>

#include "index/Graphemes.h"
#include "platform/Text.h"

namespace {

// Plain ASCII without a CR LF pair: every byte is one character.
bool simpleAscii(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80 || (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) return false;
  }
  return true;
}

// Splits already lowercased text into its characters when each code point is
// a character of its own that full lowercasing and composition leave alone:
// then the text is exactly what the slow road would build. False otherwise.
bool plainCharacters(std::string_view text, std::vector<std::string_view>& out) {
  out.clear();
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t n = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < n;) {
    const int32_t begin = i;
    if (s[i] < 0x80) {
      if (s[i] == '\r' && i + 1 < n && s[i + 1] == '\n') return false;
      ++i;
    } else {
      UChar32 c;
      U8_NEXT(s, i, n, c);
      // Lowercase Cyrillic and Latin-1 letters, by far the most common, are
      // plain characters; everything else asks ICU.
      if ((c >= 0x430 && c <= 0x45F) || (c >= 0xDF && c <= 0xFF)) {
        out.push_back(text.substr(static_cast<size_t>(begin), static_cast<size_t>(i - begin)));
        continue;
      }
      if (c < 0 || u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_LOWERCASED) ||
          u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK) != U_GCB_OTHER ||
          u_getIntPropertyValue(c, UCHAR_NFC_QUICK_CHECK) != UNORM_YES)
        return false;
    }
    out.push_back(text.substr(static_cast<size_t>(begin), static_cast<size_t>(i - begin)));
  }
  return true;
}

// One character of the pattern against one of the text, both of n bytes:
// most are a single byte, which needs no call.
inline bool sameBytes(const char* pattern, std::string_view text) {
  return text.size() == 1 ? *pattern == text[0] : std::memcmp(pattern, text.data(), text.size()) == 0;
}

}  // namespace

GlobMatcher::GlobMatcher(std::string_view pattern, bool lowercaseNames) : lowercase_(lowercaseNames) {
  pattern_ = Graphemes::composed(platform::repairUtf8(pattern));
  for (std::string_view c : Graphemes::split(pattern_)) {
    const Kind k = c == "*" ? Kind::star : c == "?" ? Kind::any : Kind::literal;
    chars_.push_back({static_cast<uint32_t>(c.data() - pattern_.data()), static_cast<uint32_t>(c.size()), k});
  }
  // The longest run of literal characters: a match lays them on as many
  // neighbouring characters of the text, so their bytes stand together in it.
  for (size_t p = 0; p < chars_.size();) {
    if (chars_[p].kind != Kind::literal) {
      ++p;
      continue;
    }
    size_t q = p;
    while (q < chars_.size() && chars_[q].kind == Kind::literal) ++q;
    const size_t from = chars_[p].off, to = chars_[q - 1].off + chars_[q - 1].len;
    if (to - from > literal_.size()) literal_ = pattern_.substr(from, to - from);
    p = q;
  }
}

template <class At>
bool GlobMatcher::run(size_t textLength, At textAt) const {
  const size_t plen = chars_.size();
  constexpr size_t none = static_cast<size_t>(-1);
  size_t p = 0, t = 0, star = none, mark = 0;
  while (t < textLength) {
    const Char* pc = p < plen ? &chars_[p] : nullptr;
    const std::string_view tc = textAt(t);
    if (pc && (pc->kind == Kind::any || (pc->len == tc.size() && sameBytes(pattern_.data() + pc->off, tc)))) {
      ++p;
      ++t;
    } else if (pc && pc->kind == Kind::star) {
      star = p;
      mark = t;
      ++p;
    } else if (star != none) {
      p = star + 1;
      ++mark;
      t = mark;
    } else {
      return false;
    }
  }
  while (p < plen && chars_[p].kind == Kind::star) ++p;
  return p == plen;
}

bool GlobMatcher::matchComposed(std::string_view text) const {
  if (simpleAscii(text)) return run(text.size(), [&](size_t i) { return text.substr(i, 1); });
  thread_local std::vector<std::string_view> chars;
  const std::string composed = Graphemes::composed(text);
  Graphemes::split(composed, chars);
  return run(chars.size(), [&](size_t i) { return chars[i]; });
}

bool GlobMatcher::matches(std::string_view text) const {
  if (simpleAscii(text)) return run(text.size(), [&](size_t i) { return text.substr(i, 1); });
  return matchComposed(platform::repairUtf8(text));
}

bool GlobMatcher::matchesName(std::string_view rawName, std::string_view tableLower) const {
  if (!lowercase_) return matches(rawName);
  // Where the name is matched as its twin stands, a twin without the
  // pattern's longest literal run cannot match.
  const bool hasLiteral = literal_.empty() || tableLower.find(literal_) != std::string_view::npos;
  if (simpleAscii(tableLower))
    return hasLiteral && run(tableLower.size(), [&](size_t i) { return tableLower.substr(i, 1); });
  thread_local std::vector<std::string_view> chars;
  if (plainCharacters(tableLower, chars)) return hasLiteral && run(chars.size(), [&](size_t i) { return chars[i]; });
  return matchComposed(platform::lowercaseFull(rawName));
}
