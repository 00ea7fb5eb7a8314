/*
 * Converts text typed under the wrong keyboard layout, one grapheme cluster at a time, using two
 * tables built once from the key pairs. convert() first repairs the UTF-8. It then scans the code
 * points to choose a direction, and replaces each cluster that the chosen table holds, trying the
 * cluster's NFC form when the first lookup misses. Clusters with no counterpart are copied
 * unchanged.
 */
#include "index/LayoutFix.h"

#include <unicode/utf8.h>

#include <vector>

#include "index/Graphemes.h"
#include "platform/Text.h"

namespace LayoutFix {

namespace {

// The unshifted keys, then the shifted Latin letters.
constexpr std::pair<const char*, const char*> kKeys[] = {
    {"q", "й"}, {"w", "ц"}, {"e", "у"}, {"r", "к"}, {"t", "е"}, {"y", "н"}, {"u", "г"}, {"i", "ш"},
    {"o", "щ"}, {"p", "з"}, {"[", "х"}, {"]", "ъ"}, {"a", "ф"}, {"s", "ы"}, {"d", "в"}, {"f", "а"},
    {"g", "п"}, {"h", "р"}, {"j", "о"}, {"k", "л"}, {"l", "д"}, {";", "ж"}, {"'", "э"}, {"z", "я"},
    {"x", "ч"}, {"c", "с"}, {"v", "м"}, {"b", "и"}, {"n", "т"}, {"m", "ь"}, {",", "б"}, {".", "ю"},
    {"Q", "Й"}, {"W", "Ц"}, {"E", "У"}, {"R", "К"}, {"T", "Е"}, {"Y", "Н"}, {"U", "Г"}, {"I", "Ш"},
    {"O", "Щ"}, {"P", "З"}, {"A", "Ф"}, {"S", "Ы"}, {"D", "В"}, {"F", "А"}, {"G", "П"}, {"H", "Р"},
    {"J", "О"}, {"K", "Л"}, {"L", "Д"}, {"Z", "Я"}, {"X", "Ч"}, {"C", "С"}, {"V", "М"}, {"B", "И"},
    {"N", "Т"}, {"M", "Ь"}};

}  // namespace

const std::map<std::string, std::string, std::less<>>& latinToCyrillic() {
  static const auto table = [] {
    std::map<std::string, std::string, std::less<>> m;
    for (const auto& [k, v] : kKeys) m.emplace(k, v);
    return m;
  }();
  return table;
}

const std::map<std::string, std::string, std::less<>>& cyrillicToLatin() {
  static const auto table = [] {
    std::map<std::string, std::string, std::less<>> m;
    for (const auto& [k, v] : latinToCyrillic()) {
      std::string key = k;
      // Shifted letters fold to lowercase Latin, so both "Й" and "й" map to "q".
      if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') key[0] = static_cast<char>(key[0] + 0x20);
      m.emplace(v, key);  // a character already present keeps its first mapping
    }
    // This entry exists only in the reverse table, so a typed "`" is never turned into "ё".
    m.emplace("ё", "`");
    return m;
  }();
  return table;
}

std::optional<std::string> convert(std::string_view input) {
  const std::string text = platform::repairUtf8(input);
  bool cyrillic = false;
  bool latin = false;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t n = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    // A single Cyrillic code point is enough to choose the Latin direction, even when Latin
    // letters are present too.
    if (c >= 0x400 && c <= 0x4FF) cyrillic = true;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) latin = true;
  }
  // Text with neither script uses the Cyrillic table. A lone "," is a key only in the Latin table,
  // so it gives nothing.
  const auto& table = (cyrillic || !latin) ? cyrillicToLatin() : latinToCyrillic();
  std::string out;
  out.reserve(text.size());
  bool replaced = false;
  for (std::string_view ch : Graphemes::split(text)) {
    // The transparent comparator std::less<> lets the cluster view be looked up without building a
    // string.
    auto it = table.find(ch);
    if (it == table.end()) {
      // Equivalent spellings (a letter and a combining mark) find their key too.
      const std::string nfc = Graphemes::composed(ch);
      if (nfc != ch) it = table.find(nfc);
    }
    if (it != table.end()) {
      out += it->second;
      replaced = true;
    } else {
      out += ch;
    }
  }
  // For example, "qw" becomes "йц", while "123" has no counterparts and gives nothing.
  if (!replaced) return std::nullopt;
  return out;
}

}  // namespace LayoutFix
