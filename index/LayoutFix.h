#pragma once
// Text typed with the wrong keyboard layout active, converted to what the
// same keys give in the other layout (US Latin <-> Russian ЙЦУКЕН).
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace LayoutFix {

// The converted text, or nothing when no character of it has a counterpart.
// Cyrillic text (or text without Latin letters) goes to Latin keys; any
// other text goes to Cyrillic.
std::optional<std::string> convert(std::string_view text);

// Key character -> character, built once on first use.
const std::map<std::string, std::string, std::less<>>& latinToCyrillic();
const std::map<std::string, std::string, std::less<>>& cyrillicToLatin();

}  // namespace LayoutFix
