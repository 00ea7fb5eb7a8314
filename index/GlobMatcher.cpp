#include "index/GlobMatcher.h"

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

}  // namespace

GlobMatcher::GlobMatcher(std::string_view pattern, bool lowercaseNames) : lowercase_(lowercaseNames) {
  const std::string composed = Graphemes::composed(platform::repairUtf8(pattern));
  for (std::string_view c : Graphemes::split(composed)) chars_.emplace_back(c);
}

template <class At>
bool GlobMatcher::run(size_t textLength, At textAt) const {
  const size_t plen = chars_.size();
  constexpr size_t none = static_cast<size_t>(-1);
  size_t p = 0, t = 0, star = none, mark = 0;
  while (t < textLength) {
    if (p < plen && (chars_[p] == "?" || chars_[p] == textAt(t))) {
      ++p;
      ++t;
    } else if (p < plen && chars_[p] == "*") {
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
  while (p < plen && chars_[p] == "*") ++p;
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

bool GlobMatcher::matchesName(std::string_view rawName) const {
  if (!lowercase_) return matches(rawName);
  if (simpleAscii(rawName)) {
    thread_local std::string low;
    low.assign(rawName);
    for (char& c : low)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    return run(low.size(), [&](size_t i) { return std::string_view(low).substr(i, 1); });
  }
  return matchComposed(platform::lowercaseFull(rawName));
}
