#pragma once
// File URIs made from raw path bytes, for the clipboard, drags and programs
// that take URIs. Names need not be UTF-8: every byte outside the unreserved
// set is percent-encoded, so any path survives the trip exactly.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// "file://" + the absolute path with every byte except A-Z, a-z, 0-9, "-",
// ".", "_", "~" and "/" written as "%" and two upper-case hex digits.
// /home/u/a b.txt gives file:///home/u/a%20b.txt.
std::string fileUri(std::string_view path);

// The local path a file URI names, as raw bytes: "file:" and either "//"
// with an empty or "localhost" host, or the path at once; percent escapes
// decoded byte for byte; a query or fragment ignored. Nothing for another
// scheme or host, a relative path, a broken escape or a NUL byte.
std::optional<std::string> pathFromFileUri(std::string_view uri);

}  // namespace platform
