/*
 * Applies the file operations' name rules to raw bytes. splitName and joinName take a name apart
 * and put it back together, and numberedName and suggestedName are built on them. validName tests
 * a trimmed copy but reports on the name as given. sameName and nameKey go through Unicode
 * lowercasing or composition only when the bytes are valid UTF-8; otherwise they compare bytes.
 * twoDigits formats the counters of a numbering.
 */
#include "actions/Names.h"

#include <unicode/uchar.h>

#include "index/Graphemes.h"
#include "platform/FileOps.h"
#include "platform/Text.h"

#include <cerrno>

namespace actions {

namespace {

// Only ASCII white space counts here, since splitName scans the extension byte by byte.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool isUnicodeWhiteSpace(int32_t c) { return c >= 0 && u_isUWhiteSpace(c); }

// The name without leading and trailing white space and line breaks.
std::string_view trimmed(std::string_view s) { return platform::trimCodePoints(s, isUnicodeWhiteSpace); }

// Invalid UTF-8 is returned unchanged, so keys made from such names still compare by their exact
// bytes.
std::string lowered(std::string_view s) {
  if (platform::isValidUtf8(s)) return Graphemes::composed(platform::lowercaseFull(s));
  return std::string(s);
}

}  // namespace

NameParts splitName(std::string_view name) {
  const auto dot = name.find_last_of('.');
  // A name with no dot, with its last dot first (".bashrc") or with its last dot last ("notes.")
  // is all base.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {std::string(name), {}};
  const std::string_view ext = name.substr(dot + 1);
  // In "v1. draft" the candidate extension " draft" holds a blank, so the whole name stays the
  // base.
  for (char c : ext)
    if (isBlank(c)) return {std::string(name), {}};
  return {std::string(name.substr(0, dot)), std::string(ext)};
}

std::string joinName(std::string_view base, std::string_view extension) {
  std::string out(base);
  if (!extension.empty()) {
    out += '.';
    out += extension;
  }
  return out;
}

std::string numberedName(std::string_view name, int n) {
  const NameParts p = splitName(name);
  // For "report.pdf" and n = 2 this gives "report 2.pdf". For ".bashrc" it gives ".bashrc 2".
  return joinName(p.base + " " + std::to_string(n), p.extension);
}

std::optional<std::string> validName(std::string_view name) {
  const std::string_view t = trimmed(name);
  if (t.empty()) return "пустое имя";
  if (t == "." || t == "..") return "недопустимое имя";
  if (t.find('/') != std::string_view::npos) return "имя не может содержать «/»";
  // The NUL and length tests look at the untrimmed name, because that is what gets used. The 255
  // limit counts bytes, not characters.
  if (name.find('\0') != std::string_view::npos) return "недопустимое имя";
  if (name.size() > 255) return platform::reasonText(ENAMETOOLONG);
  return std::nullopt;
}

std::string suggestedName(std::string_view current, std::string_view newBase) {
  if (trimmed(newBase).empty()) return std::string(newBase);
  const std::string ext = splitName(current).extension;
  if (ext.empty()) return std::string(newBase);
  // The extensions are compared lowercased: with current "a.PDF", typed "b.pdf" is kept as typed,
  // while typed "b" becomes "b.PDF".
  if (lowered(splitName(newBase).extension) == lowered(ext)) return std::string(newBase);
  return joinName(newBase, ext);
}

bool sameName(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (!platform::isValidUtf8(a) || !platform::isValidUtf8(b)) return false;
  return Graphemes::composed(a) == Graphemes::composed(b);
}

std::string nameKey(std::string_view name) { return lowered(name); }

std::string twoDigits(int64_t start, int64_t offset) {
  bool negative = false;
  uint64_t magnitude;
  if (start >= 0) {
    // Both below 2^63: their sum fits 64 unsigned bits.
    magnitude = static_cast<uint64_t>(start) + static_cast<uint64_t>(offset);
  } else {
    const int64_t sum = start + offset;  // start < 0 <= offset: no overflow
    negative = sum < 0;
    // Negating sum + 1 before adding 1 back keeps INT64_MIN in range: -(INT64_MIN + 1) is
    // INT64_MAX, and the unsigned + 1 gives 2^63. For start -5 and offset 3, sum is -2 and the
    // result is "-2".
    magnitude = negative ? static_cast<uint64_t>(-(sum + 1)) + 1 : static_cast<uint64_t>(sum);
  }
  std::string digits = std::to_string(magnitude);
  if (negative) return "-" + digits;
  // Only non-negative results are padded: 7 gives "07", while -5 stays "-5".
  if (digits.size() < 2) digits.insert(digits.begin(), '0');
  return digits;
}

}  // namespace actions
