/*
 * Tests the Scanner's exclusion rules. It covers the fixed path table worked out from a home
 * folder and the XDG data folder, the trash folders named after the effective user id, the
 * built-in folder names, and how a path is split into components below a volume's mount. It also
 * covers user lists read from a settings file and the rule set a share gets for its own scan. The
 * fixture points Scanner at a Defaults backed by a temporary settings file. Its teardown clears
 * the user keys and reloads before detaching, so no user rule leaks into a later test.
 */
#include "indexing/Exclusions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "platform/Defaults.h"
#include "support/TempDir.h"

namespace {

// Order matters in TearDown: the keys are removed and the rules reloaded while the fixture's
// Defaults is still attached, so the cached rules become empty before Scanner is pointed back at
// nullptr.
struct UserRulesFixture : ::testing::Test {
  TempDir dir;
  platform::Defaults d{dir / "settings.json"};
  void SetUp() override { Scanner::setDefaultsForTesting(&d); }
  void TearDown() override {
    d.remove("userExcludedNames");
    d.remove("userExcludedPaths");
    Scanner::reloadUserRules();
    Scanner::setDefaultsForTesting(nullptr);
  }
};

}  // namespace

// Prefix rules match whole components only: "/proc" covers "/proc/1/fd" but not "/processes".
// Entries such as "/dev" and the Trash folder match only the exact path, so "/dev/null" and files
// inside Trash are not excluded by excludedPath alone.
TEST(Exclusions, FixedPathTable) {
  const std::string h = "/home/u";
  struct Case {
    const char* path;
    bool excluded;
  } cases[] = {
      {"/proc", true},          {"/proc/1/fd", true},     {"/processes", false},
      {"/sys/class", true},     {"/run/user/0", true},    {"/run/media/u/USB/a", false},
      {"/tmp/x", true},         {"/tmpdata", false},      {"/var/tmp/a", true},
      {"/var/cache/apt", true}, {"/var/lib/docker/x", true}, {"/var/lib/dpkg", false},
      {"/lost+found", true},    {"/dev", true},           {"/dev/null", false},
      {"/home/u/.cache/x", true}, {"/home/u/.cached", false},
      {"/home/u/.local/share/vantrel/index.vtr", true},
      {"/home/u/.local/share/Trash", true},   {"/home/u/.local/share/Trash/files/a", false},
      {"/home/u/Documents", false},
  };
  // With XDG_DATA_HOME unset, the data folder falls back to h + "/.local/share", which the vantrel
  // and Trash rows depend on.
  unsetenv("XDG_DATA_HOME");
  for (const auto& c : cases) EXPECT_EQ(Scanner::excludedPath(c.path, h), c.excluded) << c.path;
  // Through an ancestor, the exact-only rules keep their subtree out.
  EXPECT_TRUE(Scanner::pathIsExcluded("/home/u/.local/share/Trash/files/a", "/", h));
  EXPECT_TRUE(Scanner::pathIsExcluded("/a/node_modules/b", "/", h));
  // Name rules are case sensitive, so "Node_modules" passes.
  EXPECT_FALSE(Scanner::pathIsExcluded("/a/Node_modules/b", "/", h));
  EXPECT_TRUE(Scanner::pathIsExcluded("/tmp/a/b", "/tmp", h));  // the volume's own mount
}

// The per-user trash rules match only the effective uid exactly: appending "0" gives another
// user's folder, and a bare ".Trash" without the uid component stays in.
TEST(Exclusions, OurOwnTrashWhereverItLies) {
  const std::string h = "/home/u";
  const std::string uid = std::to_string(geteuid());
  // XDG_DATA_HOME is saved here and restored at the end so later tests see the environment they
  // started with.
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", "/data/u", 1);
  const struct {
    std::string path;
    bool excluded;
  } cases[] = {
      {"/data/u/Trash", true},
      {"/data/u/Trash/files/a", false},  // exact: its subtree goes through the folder
      {"/data/u/vantrel/index.vtr", true},
      {"/home/u/.local/share/Trash", true},
      {"/media/d/.Trash-" + uid, true},
      {"/media/d/.Trash/" + uid, true},
      {"/media/d/.Trash", false},
      {"/media/d/.Trash-" + uid + "0", false},
      {"/media/d/.Trash/" + uid + "0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Scanner::excludedPath(c.path, h), c.excluded) << c.path;
  EXPECT_TRUE(Scanner::pathIsExcluded("/data/u/Trash/files/a", "/", h));
  EXPECT_TRUE(Scanner::pathIsExcluded("/media/d/.Trash-" + uid + "/files/a", "/media/d", h));
  if (old)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}

// Matching is by whole name: ".gitignore" and "git" do not hit ".git", and an empty name is never
// excluded.
TEST(Exclusions, BuiltInNamesAreExactAndCaseSensitive) {
  for (const char* n : {".git", "node_modules", "DerivedData", ".Trashes", ".fseventsd"})
    EXPECT_TRUE(Scanner::isExcludedName(n)) << n;
  for (const char* n : {"Node_modules", ".gitignore", "git", ""}) EXPECT_FALSE(Scanner::isExcludedName(n)) << n;
  // The built-in list holds 11 names, more than are checked above, so any change to the list must
  // also change this count.
  EXPECT_EQ(Scanner::excludedNames().size(), 11u);
}

// Components are taken below the mount, and empty ones from "//" are dropped. A path outside the
// mount, the mount itself, or a sibling that only shares a string prefix ("/mnt/XY" against
// "/mnt/X") gives no components.
TEST(Exclusions, PathComponents) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(Scanner::pathComponents("/mnt/X/a//b", "/mnt/X"), (V{"a", "b"}));
  EXPECT_EQ(Scanner::pathComponents("/a/b", "/"), (V{"a", "b"}));
  EXPECT_EQ(Scanner::pathComponents("/mnt/Y/a", "/mnt/X"), V{});
  EXPECT_EQ(Scanner::pathComponents("/mnt/X", "/mnt/X"), V{});
  EXPECT_EQ(Scanner::pathComponents("/mnt/XY/a", "/mnt/X"), V{});
}

// "/mnt/Disk/Archive" excludes the folder and its subtree but not "Archive2". The entry
// "/mnt/Disk/Old/" excludes what lies below "Old" while "Old" itself stays in.
TEST_F(UserRulesFixture, UserListsWithTrailingSlashNormalisationAndBadValues) {
  d.set("userExcludedPaths", {"/mnt/Disk/Archive", "/mnt/Disk/Old/", "/data/Caf\u00e9"});
  d.set("userExcludedNames", {"build", "Caf\u00e9"});
  Scanner::reloadUserRules();
  const std::string h = "/home/u";
  EXPECT_TRUE(Scanner::excludedPath("/mnt/Disk/Archive", h));
  EXPECT_TRUE(Scanner::excludedPath("/mnt/Disk/Archive/2020", h));
  EXPECT_FALSE(Scanner::excludedPath("/mnt/Disk/Archive2", h));
  EXPECT_FALSE(Scanner::excludedPath("/mnt/Disk/Old", h));
  EXPECT_TRUE(Scanner::excludedPath("/mnt/Disk/Old/x", h));
  // The decomposed form of é compares equal to the precomposed one.
  EXPECT_TRUE(Scanner::excludedPath("/data/Cafe\u0301/x", h));
  // Names are compared after the same Unicode normalisation as paths.
  EXPECT_TRUE(Scanner::isExcludedName("Cafe\u0301"));
  EXPECT_TRUE(Scanner::isExcludedName("build"));
  EXPECT_TRUE(Scanner::pathIsExcluded("/src/build/a.o", "/", h));

  // A value that is not an array of strings counts as empty.
  d.set("userExcludedNames", {"ok", 5});
  d.set("userExcludedPaths", "not a list");
  Scanner::reloadUserRules();
  // A single non-string entry discards the whole list, including the valid "ok".
  EXPECT_FALSE(Scanner::isExcludedName("ok"));
  EXPECT_FALSE(Scanner::excludedPath("/mnt/Disk/Archive", h));

  // An empty entry or "/" excludes every absolute path.
  d.set("userExcludedPaths", {""});
  Scanner::reloadUserRules();
  EXPECT_TRUE(Scanner::excludedPath("/anything", h));
}

// The fixture does not restore this switch, so the test turns the fixed table back on itself.
TEST_F(UserRulesFixture, FixedTableCanBeSwitchedOffForFixtures) {
  Scanner::setFixedPathRulesForTesting(false);
  EXPECT_FALSE(Scanner::excludedPath("/tmp/x", "/home/u"));
  Scanner::setFixedPathRulesForTesting(true);
  EXPECT_TRUE(Scanner::excludedPath("/tmp/x", "/home/u"));
}

// The share lies under "/run/user", which the fixed table excludes, so the general rules would
// hide the whole share.
TEST_F(UserRulesFixture, ASharesOwnScanIsFreeOfTheRulesAboveIt) {
  const std::string share = "/run/user/1000/gvfs/smb-share:server=nas,share=docs";
  d.set("userExcludedPaths", {share + "/private"});
  Scanner::reloadUserRules();
  const auto rules = Scanner::ExclusionRules::current("/home/u");
  ASSERT_TRUE(rules->excludedPath(share + "/a"));
  // withoutFixedRulesOver builds a separate rule set that drops only the fixed rules covering the
  // share. The user's rules and fixed rules elsewhere stay, and the set returned by current is
  // left unchanged.
  const auto own = rules->withoutFixedRulesOver(share);
  EXPECT_FALSE(own->excludedPath(share + "/a"));
  EXPECT_TRUE(own->excludedPath(share + "/private/x"));  // the user's rules stay
  EXPECT_TRUE(own->excludedPath("/proc/1"));             // rules elsewhere stay
  EXPECT_TRUE(own->excludedPath("/dev"));
  EXPECT_TRUE(rules->excludedPath(share + "/a"));  // the shared rules are untouched
}
