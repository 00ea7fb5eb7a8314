/*
 * Checks rules as the user types them and edits the stored exclusion lists. checkRule trims
 * Unicode white space, then either requires an absolute path and cleans it as text, or refuses an
 * empty name or one holding a slash. addUserRule and removeUserRule each read the list afresh,
 * write it back whole and reload the scanner's rules.
 */
#include "indexing/UserRules.h"

#include <unicode/uchar.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "indexing/Exclusions.h"
#include "platform/Defaults.h"
#include "platform/Text.h"

namespace Scanner {

std::vector<std::string> storedStringList(const std::string& key) {
  std::vector<std::string> out;
  const auto a = defaults().array(key);
  if (!a) return out;
  for (const auto& v : *a) {
    // One non-string element empties the whole result rather than being skipped.
    if (!v.is_string()) return {};
    out.push_back(v.get<std::string>());
  }
  return out;
}

std::string cleanRulePath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t pos = 0;
  // The <= takes the piece after the last slash too: "/a/../b/" yields "", "a", "..", "b", "",
  // leaving only b, so the result is "/b/".
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view piece = path.substr(pos, slash - pos);
    if (piece == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!piece.empty() && piece != ".") {
      parts.push_back(piece);
    }
    pos = slash + 1;
  }
  std::string out;
  for (std::string_view p : parts) {
    out += '/';
    out += p;
  }
  if (out.empty()) return "/";
  if (path.ends_with('/')) out += '/';
  return out;
}

RuleCheck checkRule(std::string_view typed, bool isPath) {
  const std::string text(platform::trimCodePoints(typed, [](int32_t c) { return c >= 0 && u_isUWhiteSpace(c); }));
  RuleCheck r;
  if (isPath) {
    if (text.empty() || text[0] != '/') {
      r.verdict = RuleCheck::Verdict::notAbsolute;
      return r;
    }
    r.value = cleanRulePath(text);
    if (r.value == "/") r.verdict = RuleCheck::Verdict::wholeDisk;
    return r;
  }
  if (text.empty() || text.find('/') != std::string::npos) {
    r.verdict = RuleCheck::Verdict::badName;
    return r;
  }
  r.value = text;
  return r;
}

bool addUserRule(const std::string& key, const std::string& value) {
  auto list = storedStringList(key);
  const bool fresh = std::find(list.begin(), list.end(), value) == list.end();
  if (fresh) list.push_back(value);
  // Written back and reloaded even when the value was already present.
  defaults().set(key, list);
  reloadUserRules();
  return fresh;
}

void removeUserRule(const std::string& key, const std::string& value) {
  auto list = storedStringList(key);
  std::erase(list, value);
  defaults().set(key, list);
  reloadUserRules();
}

}  // namespace Scanner
