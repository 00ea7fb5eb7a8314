/*
 * Turns the batch-rename dialog's pop-up choice and its two fields into a FileActions::RenameMode.
 * numberingStart parses the numbering's start number from the second field, falling back to 1.
 */
#include "actions/RenameRule.h"

#include <charconv>

namespace actions {

int64_t numberingStart(std::string_view text) {
  // from_chars reads a "-" itself but no "+"; after a "+" a digit must follow.
  std::string_view number = text;
  if (!number.empty() && number.front() == '+') {
    number.remove_prefix(1);
    // Without this test, "+-3" would reach from_chars as "-3" and be accepted. A lone "+" also
    // gives 1.
    if (number.empty() || number.front() < '0' || number.front() > '9') return 1;
  }
  int64_t value = 0;
  const char* last = number.data() + number.size();
  const auto [end, ec] = std::from_chars(number.data(), last, value);
  // Empty text, a value out of the 64-bit range, and trailing or leading text such as "12a" or "
  // 12" all give 1. "-7" gives -7.
  if (number.empty() || ec != std::errc() || end != last) return 1;
  return value;
}

FileActions::RenameMode renameRule(int choice, const std::string& first, const std::string& second) {
  // The int is cast unchecked. Any value not listed leaves the switch and yields the Replace rule
  // after it.
  switch (static_cast<RenameChoice>(choice)) {
    case RenameChoice::number:
      return FileActions::Number{first.empty() ? std::string("Файл ") : first, second.empty() ? 1 : numberingStart(second)};
    case RenameChoice::add:
      return FileActions::Add{first, true};
    case RenameChoice::replace:
      break;
  }
  return FileActions::Replace{first, second};
}

}  // namespace actions
