#pragma once
// Editing the user's exclusion rules ("userExcludedNames",
// "userExcludedPaths"): checking a typed rule, adding and removing one, and
// reading a list as the scanner reads it. Every change is stored at once and
// reloaded into the scanner's rules.
#include <string>
#include <string_view>
#include <vector>

namespace Scanner {

// The list of strings stored under the key; empty when the key is missing,
// is not a list, or holds anything but strings (the scanner then applies
// none of it).
std::vector<std::string> storedStringList(const std::string& key);

struct RuleCheck {
  enum class Verdict {
    ok,
    notAbsolute,  // a path rule that does not begin with "/"
    badName,      // an empty name, or one holding "/"
    wholeDisk,    // a path rule that comes down to "/" itself
  };
  Verdict verdict = Verdict::ok;
  // The rule to store when it is ok: the text trimmed of white space and
  // line breaks; a path also cleaned.
  std::string value;
};

// Checks a rule as typed. A leading "~" is kept as it is: a name is matched
// literally, never expanded into a path.
RuleCheck checkRule(std::string_view typed, bool isPath);

// The absolute path with "//", "." and ".." resolved as text (".." above the
// root stays at the root); a trailing "/" is kept, since it means "only what
// lies below". Nothing on disk is looked at.
std::string cleanRulePath(std::string_view path);

// Appends the value to the list under the key unless it is there already,
// writes the list back and reloads the scanner's rules. False when it was
// there.
bool addUserRule(const std::string& key, const std::string& value);
// Removes every entry equal to the value, writes the list back and reloads
// the rules.
void removeUserRule(const std::string& key, const std::string& value);

}  // namespace Scanner
