/*
 * Builds a search query that matches exactly one given name. It first tries the name in double
 * quotes and parses that back with QueryFilter to check that it is one plain term. When it is not,
 * it falls back to an anchored expression between slashes, in which the characters the parser
 * treats specially are escaped. When the escaped form is too long, they are replaced by '.'
 * instead.
 */
#include "actions/SameNameQuery.h"

#include <cstdio>

#include "index/Bytes.h"
#include "index/Graphemes.h"
#include "index/QueryFilter.h"
#include "platform/Text.h"

namespace SameName {
namespace {

// The expression parser takes at most this many characters between the slashes.
constexpr size_t kMaxExpression = 300;

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The quoted form is accepted only when parsing gives exactly one term equal to the lowercased
// name, with no issues and no path fragments. Clearing the terms and testing isEmpty then catches
// any other part the parse may have set.
bool readsBackAsItself(std::string_view name, const std::string& quoted) {
  if (!platform::isValidUtf8(name)) return false;
  for (const char c : name)
    if (isControl(static_cast<unsigned char>(c))) return false;
  QueryFilter f = QueryFilter::parse(quoted);
  const bool oneTerm = f.andTerms.size() == 1 && f.andTerms.front().size() == 1 &&
                       f.andTerms.front().front() == Bytes::lowercased(name);
  if (!oneTerm || !f.issues.empty() || !f.pathFragments.empty()) return false;
  f.andTerms.clear();
  return f.isEmpty();
}

std::string expression(const std::string& name, bool compact) {
  std::string out = "/^";
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    const bool meta = std::string_view("\\^$.|?*+()[]{}").find(ch) != std::string_view::npos;
    // Bytes that are not a metacharacter, a quote, a space or a control byte are copied as they
    // are, including the bytes of multibyte UTF-8 characters.
    if (!meta && c != '"' && c != ' ' && !isControl(c)) {
      out += ch;
    } else if (compact) {
      // In the compact form each special character becomes '.', which matches any character, so
      // each takes one character instead of up to six.
      out += '.';
    } else if (meta) {
      out += '\\';
      out += ch;
    } else {
      char buf[8];
      // A space (0x20) becomes \x{20}. The eight-byte buffer holds those six characters and the
      // terminating NUL.
      snprintf(buf, sizeof buf, "\\x{%02X}", c);
      out += buf;
    }
  }
  return out + "$/";
}

}  // namespace

std::string query(std::string_view name) {
  std::string quoted = "\"";
  quoted.append(name);
  quoted += '"';
  if (readsBackAsItself(name, quoted)) return quoted;
  const std::string text = platform::repairUtf8(name);
  std::string re = expression(text, false);
  // The 2 subtracted accounts for the leading and trailing slash. The length is counted in
  // grapheme clusters against the parser's limit.
  if (Graphemes::split(re).size() - 2 > kMaxExpression) re = expression(text, true);
  return re;
}

}  // namespace SameName
