#pragma once
// The name rules of the file operations. Names are raw bytes; only what the
// rule changes is touched, every other byte stays as it was.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace actions {

// A name's base and extension. The extension is what follows the last dot,
// unless that dot is the first or the last character or a blank follows it:
// "report.pdf" -> "report" + "pdf"; ".bashrc", "notes.", "v1. draft" have
// none and are their own base.
struct NameParts {
  std::string base;
  std::string extension;  // without the dot; empty when there is none
};
NameParts splitName(std::string_view name);

// base, then "." and the extension when there is one.
std::string joinName(std::string_view base, std::string_view extension);

// "<base> <n>.<ext>": the n-th free-name candidate (n >= 2) of a name.
std::string numberedName(std::string_view name, int n);

// Why a new name cannot be used, or nothing when it can. The test looks at
// the name trimmed of white space and line breaks; the name is used as given.
std::optional<std::string> validName(std::string_view name);

// The full new name for what the user typed over the base in the rename
// dialog: the current extension is added unless the typed text already ends
// in it (in any letter case) or the text is blank.
std::string suggestedName(std::string_view current, std::string_view newBase);

// Name and path equality: canonically equivalent spellings of valid UTF-8
// are equal, anything else compares by bytes.
bool sameName(std::string_view a, std::string_view b);

// The key under which a batch rename remembers the names it gave: lowercased
// and composed for valid UTF-8, the bytes otherwise.
std::string nameKey(std::string_view name);

// start + offset (offset >= 0) in decimal with at least two digits ("01",
// "99", "100", "-5"); the sum is formed without overflow, also beyond the
// 64-bit limit.
std::string twoDigits(int64_t start, int64_t offset);

}  // namespace actions
