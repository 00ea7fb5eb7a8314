#pragma once
// Text helpers the engine needs: names are raw bytes that may not be valid
// UTF-8, so decoding always repairs, and Unicode case mapping comes from ICU.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The bytes decoded as UTF-8 with every invalid sequence replaced by U+FFFD,
// re-encoded as UTF-8. Valid input comes back unchanged.
std::string repairUtf8(std::string_view bytes);

// True when the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

// Full Unicode lowercasing (root locale) of UTF-8 text; invalid sequences are
// repaired first.
std::string lowercaseFull(std::string_view text);

// The text without the code points at either end for which drop holds.
// Trimming stops at an invalid sequence (drop sees a negative value there).
std::string_view trimCodePoints(std::string_view text, bool (*drop)(int32_t codePoint));

// The text without the blanks at either end: the tab and Unicode space
// separators (the blank, the no-break space...), not line breaks.
std::string_view trimSpacesAndTabs(std::string_view text);

}  // namespace platform
