#include "platform/NetworkAddress.h"

#include <algorithm>
#include <cctype>

namespace platform::NetworkAddress {

namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool isAlnum(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x80 && std::isalnum(u) != 0;
}

// Unreserved and sub-delimiter characters: what a user or path segment may
// hold as it is.
bool isPlain(char c) {
  if (isAlnum(c)) return true;
  switch (c) {
    case '-': case '.': case '_': case '~':
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Percent-encodes every byte that is not plain and not in `extra`; a "%"
// that begins a valid escape stays.
std::string encoded(std::string_view text, std::string_view extra) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (isPlain(c) || extra.find(c) != std::string_view::npos) {
      out += c;
    } else if (c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
      out += c;
    } else {
      const auto u = static_cast<unsigned char>(c);
      out += '%';
      out += hex[u >> 4];
      out += hex[u & 15];
    }
  }
  return out;
}

bool validHost(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    if (host.size() < 4 || host.back() != ']') return false;
    for (char c : host.substr(1, host.size() - 2))
      if (!isHex(c) && c != ':' && c != '.') return false;
    return true;
  }
  for (char c : host)
    if (!isAlnum(c) && c != '-' && c != '.' && c != '_') return false;
  return host.front() != '.' && host.front() != '-';
}

bool validPort(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  for (char c : port)
    if (c < '0' || c > '9') return false;
  return std::stoi(std::string(port)) <= 65535;
}

// Where the authority of the address begins ("scheme://" or "//"), if it
// has one.
std::optional<size_t> authorityStart(std::string_view text) {
  if (text.substr(0, 2) == "//") return 2;
  const size_t sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  for (size_t i = 0; i < sep; ++i) {
    const char c = text[i];
    if (!(isAlnum(c) || ((c == '+' || c == '-' || c == '.') && i > 0))) return std::nullopt;
  }
  return sep + 3;
}

}  // namespace

std::string withoutPassword(std::string_view text) {
  auto start = authorityStart(text);
  if (!start) return std::string(text);
  // "smb:" typed in front of a full address gives more slashes; the user
  // and password follow them all the same.
  while (*start < text.size() && text[*start] == '/') ++*start;
  const size_t end = std::min(text.find('/', *start), text.size());
  const std::string_view authority = text.substr(*start, end - *start);
  const size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  const size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, *start + colon));
  out += text.substr(*start + at);
  return out;
}

std::optional<std::string> mountableSmb(std::string_view text) {
  for (char c : text)
    if (isControl(static_cast<unsigned char>(c))) return std::nullopt;
  std::string_view rest;
  if (text.substr(0, 2) == "//") {
    rest = text.substr(2);
  } else {
    if (text.size() < 6) return std::nullopt;
    std::string scheme(text.substr(0, 6));
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "smb://") return std::nullopt;
    rest = text.substr(6);
  }
  const size_t slash = std::min(rest.find('/'), rest.size());
  std::string_view authority = rest.substr(0, slash);
  const std::string_view path = rest.substr(slash);

  std::string user;
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view userInfo = authority.substr(0, at);
    userInfo = userInfo.substr(0, std::min(userInfo.find(':'), userInfo.size()));
    if (userInfo.empty()) return std::nullopt;
    user = encoded(userInfo, "") + "@";
    authority = authority.substr(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  const size_t bracket = authority.rfind(']');
  const size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (!validPort(port)) return std::nullopt;
  }
  if (!validHost(host)) return std::nullopt;

  std::string out = "smb://" + user + std::string(host);
  if (!port.empty()) out += ":" + std::string(port);
  out += encoded(path, "/:@");
  return out;
}

}  // namespace platform::NetworkAddress
