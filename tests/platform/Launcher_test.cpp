/*
 * Tests the process launcher and the program lookups. launchDetached must hand every argument over
 * byte for byte with no shell involved. The program must start in the given folder, lead its own
 * session, keep fds 0–2 without inheriting the leaked fd 77, and be reaped once it ends. Failures
 * come back as "name: system text", naming the missing working folder when that is the cause.
 * findProgram searches only absolute PATH entries for executable files, and the terminal and
 * editor lookups choose by preference; PathOverride swaps PATH for one scope.
 */
#include "platform/Launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "support/ArgvRecorder.h"
#include "support/TempDir.h"

namespace {

// Puts one folder alone on $PATH for the test's lifetime.
class PathOverride {
 public:
  explicit PathOverride(const std::string& value) {
    // saved_ stays empty when PATH was unset, so the destructor unsets PATH rather than setting it
    // empty.
    if (const char* old = getenv("PATH")) saved_ = old;
    setenv("PATH", value.c_str(), 1);
  }
  ~PathOverride() {
    if (saved_)
      setenv("PATH", saved_->c_str(), 1);
    else
      unsetenv("PATH");
  }

 private:
  std::optional<std::string> saved_;
};

void makeProgram(const TempDir& dir, const std::string& rel, unsigned mode = 0755) {
  dir.write(rel, "#!/bin/sh\n");
  chmod((dir / rel).c_str(), mode);
}

bool contains(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

}  // namespace

TEST(Launcher, EveryOddNameArrivesAsOneExactArgument) {
  TempDir dir;
  dir.mkdir("work \"dir\"");
  ArgvRecorder rec(dir.path());
  const std::vector<std::string> odd = {
      "a b.txt", "q\"uote", "semi;colon", "pi|pe", "$(touch pwned)", "`touch pwned2`", "line\nfeed",
      "-rf",     "\xff\xfe not utf-8", "", "it's", "back\\slash", "*", "tab\there", " lead and trail "};
  std::vector<std::string> argv{rec.program()};
  argv.insert(argv.end(), odd.begin(), odd.end());

  // A descriptor this process leaves open without close-on-exec.
  const int leaked = dup2(open("/dev/null", O_RDONLY), 77);
  ASSERT_EQ(leaked, 77);

  // An empty string means the launch succeeded.
  ASSERT_EQ(platform::launchDetached(argv, dir / "work \"dir\""), "");
  const auto run = rec.wait();
  close(leaked);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->args, odd);
  EXPECT_EQ(run->cwd, dir / "work \"dir\"");
  // sid == pid holds only for a process that called setsid itself.
  EXPECT_EQ(run->sid, run->pid) << "the program leads a session of its own";
  EXPECT_FALSE(contains(run->fds, 77)) << "no descriptor of ours is inherited";
  EXPECT_TRUE(contains(run->fds, 0) && contains(run->fds, 1) && contains(run->fds, 2));
  EXPECT_TRUE(waitUntilGone(run->pid)) << "the ended program is reaped, not left a zombie";
  // No shell read a name.
  EXPECT_NE(access((dir / "work \"dir\"/pwned").c_str(), F_OK), 0);
  EXPECT_NE(access((dir / "work \"dir\"/pwned2").c_str(), F_OK), 0);
}

TEST(Launcher, FailuresCarryTheSystemsText) {
  TempDir dir;
  makeProgram(dir, "not-executable", 0644);
  makeProgram(dir, "bin/tool");
  PathOverride path(dir / "bin");

  EXPECT_EQ(platform::launchDetached({"no-such-program-here", "x"}),
            "no-such-program-here: " + platform::errorText(ENOENT));
  EXPECT_EQ(platform::launchDetached({dir / "missing"}), dir / "missing: " + platform::errorText(ENOENT));
  EXPECT_EQ(platform::launchDetached({dir / "not-executable"}),
            dir / "not-executable: " + platform::errorText(EACCES));
  // A missing working folder is named as such, not blamed on the program.
  EXPECT_EQ(platform::launchDetached({"tool"}, dir / "gone"), dir / "gone: " + platform::errorText(ENOENT));
  // An empty argv must fail with some text.
  EXPECT_NE(platform::launchDetached({}), "");
}

TEST(Launcher, ProgramsAreFoundOnAbsolutePathEntriesOnly) {
  TempDir dir;
  makeProgram(dir, "a/tool");
  makeProgram(dir, "a/plain", 0644);
  makeProgram(dir, "b/plain");
  dir.mkdir("a/folder-not-program");
  makeProgram(dir, "rel/relative-only");
  {
    PathOverride path(dir / "a" + ":" + dir / "b");
    EXPECT_EQ(platform::findProgram("tool"), dir / "a/tool");
    // a/plain lacks the execute bit, so the search goes on to b/plain.
    EXPECT_EQ(platform::findProgram("plain"), dir / "b/plain") << "a file without x permission is passed over";
    EXPECT_EQ(platform::findProgram("folder-not-program"), "");
    // A name that is already an absolute path to an executable comes back unchanged.
    EXPECT_EQ(platform::findProgram(dir / "a/tool"), dir / "a/tool");
    EXPECT_EQ(platform::findProgram(""), "");
  }
  {
    // Relative and empty entries would run whatever lies where the process stands.
    char buf[4096];
    const std::string cwd = getcwd(buf, sizeof buf);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // Both "rel" and the empty entry between the colons are passed over, so only dir/a is searched
    // and relative-only is never found.
    PathOverride path("rel::" + dir / "a");
    EXPECT_EQ(platform::findProgram("relative-only"), "");
    EXPECT_EQ(chdir(cwd.c_str()), 0);
  }
}

TEST(Launcher, TerminalAndCodeEditorLookup) {
  TempDir dir;
  PathOverride path(dir.path());
  EXPECT_EQ(platform::terminalProgram(), "");
  EXPECT_EQ(platform::codeEditorProgram(), "");
  makeProgram(dir, "xterm");
  makeProgram(dir, "konsole");
  // With both present konsole wins over xterm, and the x-terminal-emulator added next wins over
  // both.
  EXPECT_EQ(platform::terminalProgram(), dir / "konsole");
  makeProgram(dir, "x-terminal-emulator");
  EXPECT_EQ(platform::terminalProgram(), dir / "x-terminal-emulator");
  makeProgram(dir, "code");
  EXPECT_EQ(platform::codeEditorProgram(), dir / "code");
}
