/*
 * Turns raw path bytes into file URIs and back; decoding accepts only a local absolute path and
 * rebuilds its bytes exactly from the escapes.
 */
#include "platform/FileUri.h"

namespace platform {

std::string fileUri(std::string_view path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out = "file://";
  // Three bytes per input byte is the most the encoding can take, so the string grows only once.
  out.reserve(out.size() + path.size() * 3);
  for (const char ch : path) {
    // The cast keeps bytes 0x80 and up non-negative, so the shifts below index the table: byte
    // 0xE9 gives hex[14] and hex[9], which is "%E9".
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> pathFromFileUri(std::string_view uri) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const auto startsWithNoCase = [&](std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
      if (lower(s[i]) != prefix[i]) return false;
    return true;
  };
  if (!startsWithNoCase(uri, "file:")) return std::nullopt;
  uri.remove_prefix(5);
  if (uri.starts_with("//")) {
    uri.remove_prefix(2);
    const size_t slash = uri.find('/');
    const std::string_view host = uri.substr(0, slash);
    if (!host.empty() && !(host.size() == 9 && startsWithNoCase(host, "localhost"))) return std::nullopt;
    uri = slash == std::string_view::npos ? std::string_view() : uri.substr(slash);
  }
  uri = uri.substr(0, uri.find_first_of("?#"));
  if (!uri.starts_with('/')) return std::nullopt;
  const auto hexValue = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string path;
  path.reserve(uri.size());
  for (size_t i = 0; i < uri.size(); ++i) {
    char c = uri[i];
    if (c == '%') {
      // Two characters must follow "%": in "/%4" the "%" sits at index 1 of 3, so the escape is
      // broken.
      if (i + 2 >= uri.size()) return std::nullopt;
      const int hi = hexValue(uri[i + 1]), lo = hexValue(uri[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // Checked after decoding, so a literal NUL and "%00" are both refused.
    if (c == '\0') return std::nullopt;
    path += c;
  }
  return path;
}

}  // namespace platform
