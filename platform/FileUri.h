#pragma once
// File URIs made from raw path bytes, for the clipboard, drags and programs
// that take URIs. Names need not be UTF-8: every byte outside the unreserved
// set is percent-encoded, so any path survives the trip exactly.
#include <string>
#include <string_view>

namespace platform {

// "file://" + the absolute path with every byte except A-Z, a-z, 0-9, "-",
// ".", "_", "~" and "/" written as "%" and two upper-case hex digits.
// /home/u/a b.txt gives file:///home/u/a%20b.txt.
std::string fileUri(std::string_view path);

}  // namespace platform
