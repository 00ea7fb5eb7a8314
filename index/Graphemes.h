#pragma once
// User-perceived characters (extended grapheme clusters) of UTF-8 text, the
// unit in which the query syntax, globs and the layout fix count and compare.
#include <string>
#include <string_view>
#include <vector>

namespace Graphemes {

// Splits valid UTF-8 text into its clusters; the views point into text.
// Plain ASCII without a CR LF pair is split byte by byte without ICU.
void split(std::string_view text, std::vector<std::string_view>& out);
std::vector<std::string_view> split(std::string_view text);

// Canonical composition (NFC), so that equivalent spellings compare equal.
std::string composed(std::string_view text);

}  // namespace Graphemes
