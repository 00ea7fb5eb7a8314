#pragma once
// Byte-string operations on names. The lowercasing keeps every byte count, so
// offsets into the names and their lowercased twin always agree.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/Column.h"

namespace Bytes {

// Appends the lowercased form of [src, src+len) to out; always appends
// exactly len bytes and returns true.
bool appendLowercased(const char* src, size_t len, std::vector<char>& out);
bool appendLowercased(const char* src, size_t len, Column<char>& out);
bool appendLowercased(std::string_view src, std::string& out);

// The lowercased bytes of a text.
std::string lowercased(std::string_view text);

// Whether lowercased() of these bytes is also their full Unicode lowercasing:
// true for ASCII, Latin-1 letters and the basic Cyrillic letters, which make
// up nearly every name; false for anything else (and for invalid UTF-8),
// where only a real lowercasing tells.
bool lowercasedIsFull(std::string_view raw);

// Position (in the whole haystack) of the first occurrence of needle lying
// entirely inside [start, end); nothing for an empty needle or short range.
std::optional<size_t> find(std::string_view haystack, size_t start, size_t end, std::string_view needle);

}  // namespace Bytes
