#pragma once
// Which files and folders never enter the index: built-in names, system and
// home-folder paths, and the user's own name and path lists. Pure tests on
// names and path texts; nothing here touches the file system.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace platform {
class Defaults;
}

namespace Scanner {

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using NameSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// The built-in names excluded wherever they occur.
const NameSet& excludedNames();
// The user's lists as they stand (a consistent copy, taken under the lock).
std::shared_ptr<const NameSet> userExcludedNames();
std::shared_ptr<const std::vector<std::string>> userExcludedPaths();

// Reads "userExcludedNames" and "userExcludedPaths" and replaces both lists.
void reloadUserRules();

// True when a user, system or home-folder path rule excludes the path.
bool excludedPath(std::string_view path, std::string_view home);
// The path's components below the mount; none when it is not below it.
std::vector<std::string_view> pathComponents(std::string_view path, std::string_view mount);
// True when any rule excludes the path: the volume itself, any component's
// name, any ancestor path or the path itself.
bool pathIsExcluded(std::string_view path, std::string_view mount, std::string_view home);
// The name is built-in or user excluded.
bool isExcludedName(std::string_view name);

// Every rule at one moment, for one home folder. Scans take one per task so
// that the per-entry tests take no lock and allocate nothing for plain ASCII
// names and paths.
class ExclusionRules {
 public:
  static std::shared_ptr<const ExclusionRules> current(std::string_view home);
  bool excludedName(std::string_view name) const;
  bool excludedPath(std::string_view path) const;
  // The same, told whether the text needs NFC normalising first. A path made
  // of a folder path, "/" and a name needs it exactly when one of the parts
  // does, so a walk checks each folder path once and each name once.
  static bool needsNormalising(std::string_view text);
  bool excludedName(std::string_view name, bool needsNfc) const;
  bool excludedPath(std::string_view path, bool needsNfc) const;
  // The whole-path test: the volume's mount itself, every component name
  // below it and every ancestor path down to the path itself.
  bool pathIsExcluded(std::string_view path, std::string_view mount) const;
  // The same rules without the fixed path rules that cover the whole of the
  // folder: a connected desktop share lives below the runtime folder, which
  // is otherwise never read, and its own scan must still read it.
  std::shared_ptr<const ExclusionRules> withoutFixedRulesOver(std::string_view folder) const;

  struct Rule {
    std::string path;
    bool below;              // also everything below the path
    std::string exceptBelow; // a subtree the rule leaves alone (may be empty)
    bool system = false;     // a system path (not one under the home folder)
  };

 private:
  bool excludedNormalised(std::string_view path) const;
  std::shared_ptr<const NameSet> userNames_;
  std::shared_ptr<const std::vector<std::string>> userPaths_;
  std::vector<Rule> fixed_;
  // Our own trash folders on other disks, by the end of their path.
  std::vector<std::string> ownTrashTails_;
  std::string exempt_;  // system rules leave this subtree alone (tests)
  friend struct RulesBuilder;
};

// Whether the index keeps out a path of the volume mounted at `mount`: a
// rule excludes the path or a folder above it, or it lies on a volume below
// `mount` that the user switched off (`switchedOff`, mount paths).
bool keptOut(std::string_view path, std::string_view mount, const ExclusionRules& rules,
             const std::vector<std::string>& switchedOff);

// The settings store the rules and the scanner read: the shared one unless a
// test points them at its own.
platform::Defaults& defaults();
void setDefaultsForTesting(platform::Defaults* d);

// Tests whose fixtures may sit below a fixed system path (a temporary folder)
// switch the fixed table off; user rules and names still apply.
void setFixedPathRulesForTesting(bool enabled);
// Test fixtures live wherever the checkout does, /tmp included: the system
// path rules (/tmp, /run, /var/tmp...) leave this folder and everything below
// it alone, while the home-folder, user and name rules still apply there.
// Empty: no such folder.
void setFixtureRootForTesting(const std::string& root);

}  // namespace Scanner
