/*
 * Tests the platform file operations. renameNoReplace must never replace a file, including where
 * the no-replace flag is refused through a seam. Moves across devices must copy the whole tree
 * with contents, modes, times, links, a FIFO and extended attributes. Failed or cancelled copies
 * must leave the source intact and nothing behind. isSameOrInside must compare folders by device
 * and inode. Copies killed mid-way are swept through their copy notes on the next start. fstest
 * seams inject refusals and hooks before each create and each chunk, and fstest::CrossDevice is in
 * force wherever a move is expected to copy.
 */
#include "platform/FileOps.h"
#include "platform/CopyNotes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "support/FsHelpers.h"
#include "support/TempDir.h"

namespace {

struct stat statOf(const std::string& path) {
  struct stat st{};
  // lstat examines links themselves rather than their targets; on failure the zeroed struct is
  // returned as it is.
  lstat(path.c_str(), &st);
  return st;
}

// A folder with what a move must carry over: contents, modes, times, links
// (one dangling, one to "/"), a FIFO, tags, an empty subfolder.
void makeTree(const TempDir& t, const std::string& rel) {
  const std::string root = t / rel;
  t.write(rel + "/doc.txt", "hello");
  t.write(rel + "/sub/deep.bin", std::string(3 << 20, 'x'));
  t.mkdir(rel + "/empty");
  chmod((root + "/doc.txt").c_str(), 0640);
  chmod((root + "/sub").c_str(), 0750);
  // to-root points at "/", so a copy that followed links would walk the whole file system.
  symlink("/", (root + "/to-root").c_str());
  symlink("missing-target", (root + "/dangling").c_str());
  mkfifo((root + "/pipe").c_str(), 0620);
  // The chmod after mkfifo restores bits the umask may have stripped from 0620.
  chmod((root + "/pipe").c_str(), 0620);
  fstest::setAttr(root + "/doc.txt", "user.com.apple.metadata:_kMDItemUserTags", "tag-bytes");
  fstest::setAttr(root + "/sub", "user.note", "folder-tag");
  // The empty suffix is the tree root itself. Times are set last because adding entries changes a
  // folder's mtime.
  for (const char* p : {"/doc.txt", "/sub/deep.bin", "/to-root", "/pipe", "/sub", "/empty", ""})
    fstest::setTimes(root + p, 1'000'000'000);
}

void expectTree(const std::string& root) {
  EXPECT_EQ(readFile(root + "/doc.txt"), "hello");
  EXPECT_EQ(readFile(root + "/sub/deep.bin"), std::string(3 << 20, 'x'));
  EXPECT_EQ(statOf(root + "/doc.txt").st_mode & 07777, 0640u);
  EXPECT_EQ(statOf(root + "/sub").st_mode & 07777, 0750u);
  EXPECT_TRUE(S_ISDIR(statOf(root + "/empty").st_mode));
  EXPECT_EQ(fstest::readLink(root + "/to-root"), "/");
  EXPECT_EQ(fstest::readLink(root + "/dangling"), "missing-target");
  EXPECT_TRUE(S_ISFIFO(statOf(root + "/pipe").st_mode));
  EXPECT_EQ(statOf(root + "/pipe").st_mode & 07777, 0620u);
  EXPECT_EQ(fstest::getAttr(root + "/doc.txt", "user.com.apple.metadata:_kMDItemUserTags"), "tag-bytes");
  EXPECT_EQ(fstest::getAttr(root + "/sub", "user.note"), "folder-tag");
  for (const char* p : {"/doc.txt", "/sub/deep.bin", "/to-root", "/pipe", "/sub", "/empty", ""})
    EXPECT_EQ(statOf(root + p).st_mtim.tv_sec, 1'000'000'000) << p;
}

// A second file system for real cross-device moves, when /dev/shm is one.
struct OtherDisk {
  std::string path;
  explicit OtherDisk(const std::string& near) {
    // Sharing a device with `near` means /dev/shm is not a second file system; path stays empty
    // and the test skips.
    if (statOf("/dev/shm").st_dev == statOf(near).st_dev) return;
    std::string tmpl = "/dev/shm/vantrel-test-XXXXXX";
    if (mkdtemp(tmpl.data())) path = tmpl;
  }
  ~OtherDisk() {
    if (!path.empty()) platform::removeTree(path);
  }
};

}  // namespace

TEST(FileOps, RenameNeverReplacesAlsoWhereTheFlagIsRefused) {
  for (const bool refused : {false, true}) {
    for (const bool folder : {false, true}) {
      SCOPED_TRACE(std::string(refused ? "flag refused" : "flag taken") + (folder ? ", folder" : ", file"));
      TempDir t;
      if (folder)
        t.write("a/inside", "a");
      else
        t.write("a", "a");
      t.write("taken", "keep");
      fstest::seams().refuseNoReplace = refused;
      // Results are errno values, with 0 for success.
      EXPECT_EQ(platform::renameNoReplace(t / "a", t / "taken"), EEXIST);
      EXPECT_EQ(platform::renameNoReplace(t / "a", t / "free"), 0);
      fstest::seams().refuseNoReplace = false;
      EXPECT_EQ(readFile(t / "taken"), "keep");
      // After the successful rename "a" is gone, so exactly free and taken remain.
      EXPECT_EQ(fstest::names(t.path()), (std::set<std::string>{"free", "taken"}));
    }
  }
}

TEST(FileOps, CrossDeviceMoveKeepsTheWholeTree) {
  TempDir t;
  {
    makeTree(t, "src");
    t.mkdir("dst");
    fstest::CrossDevice xdev;
    const platform::MoveStatus m = platform::moveItem(t / "src", t / "dst/src", {});
    ASSERT_TRUE(m.ok()) << m.reason();
    EXPECT_TRUE(m.copied);
  }
  EXPECT_EQ(platform::probeName(t / "src"), ENOENT);
  EXPECT_FALSE(fstest::hasTemporary(t / "dst"));
  expectTree(t / "dst/src");

  OtherDisk other(t.path());
  if (other.path.empty()) GTEST_SKIP() << "/dev/shm is no second file system here";
  makeTree(t, "again");
  const platform::MoveStatus m = platform::moveItem(t / "again", other.path + "/again", {});
  ASSERT_TRUE(m.ok()) << m.reason();
  EXPECT_TRUE(m.copied);
  EXPECT_EQ(platform::probeName(t / "again"), ENOENT);
  expectTree(other.path + "/again");
}

TEST(FileOps, AFailedOrCancelledCopyLeavesTheSourceWholeAndNothingBehind) {
  TempDir t;
  t.mkdir("dst");
  // A write failing halfway: the file-size limit of a child process.
  t.write("big.bin", std::string(4 << 20, 'b'));
  // Runs in a child, so the file-size limit and the ignored SIGXFSZ stay out of the test process.
  // With the signal ignored, the oversized write fails with EFBIG instead of killing the process.
  const int status = fstest::inChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    // A 1 MiB limit against a 4 MiB file makes the copy fail part-way through.
    const rlimit lim{1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &lim);
    fstest::CrossDevice xdev;
    const platform::MoveStatus m = platform::moveItem(t / "big.bin", t / "dst/big.bin", {});
    return m.err == EFBIG && !m.sourceLeft ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(readFile(t / "big.bin"), std::string(4 << 20, 'b'));
  EXPECT_TRUE(fstest::names(t / "dst").empty());

  // Cancelled inside one item, when its second file is about to be made.
  t.write("tree/one", "1");
  t.write("tree/two", "2");
  std::atomic<bool> cancel{false};
  int files = 0;
  platform::MoveStatus m;
  {
    fstest::CrossDevice xdev;
    fstest::seams().beforeCreate = [&](int, const std::string& name) {
      // The counter rises on each create of one or two; on the second, cancel is set, so the
      // cancel lands inside the item after one file already exists.
      if ((name == "one" || name == "two") && ++files == 2) cancel = true;
    };
    platform::Transfer how;
    how.cancelled = &cancel;
    m = platform::moveItem(t / "tree", t / "dst/tree", how);
    // The hook is cleared so it cannot fire in later tests.
    fstest::seams().beforeCreate = nullptr;
  }
  EXPECT_EQ(m.err, ECANCELED);
  EXPECT_EQ(fstest::names(t / "tree"), (std::set<std::string>{"one", "two"}));
  EXPECT_TRUE(fstest::names(t / "dst").empty());

  // A socket inside a folder is refused, never opened; nothing is left.
  t.write("withsock/file", "f");
  ASSERT_EQ(mknod((t / "withsock/sock").c_str(), S_IFSOCK | 0600, 0), 0);
  std::string placed;
  const platform::FsStatus s = platform::copyItem(
      t / "withsock", t / "dst", [](int n) { return n == 1 ? std::string("withsock") : std::string(); }, 1, {},
      placed);
  EXPECT_EQ(s.err, ENOTSUP);
  // The failure reason must name the socket inside «».
  EXPECT_NE(s.reason().find("«sock»"), std::string::npos) << s.reason();
  EXPECT_TRUE(fstest::names(t / "dst").empty());
}

TEST(FileOps, FolderInsideItselfIsFoundByDeviceAndInode) {
  TempDir t;
  t.mkdir("a/b/c");
  t.mkdir("other");
  t.write("file", "");
  symlink((t / "a/b").c_str(), (t / "link").c_str());
  struct Case {
    std::string folder, item;
    bool inside;
  } cases[] = {
      {t / "a", t / "a", true},       {t / "a/b/c", t / "a", true},  {t / "link/c", t / "a", true},
      {t / "other", t / "a", false},  {t / "a", t / "a/b", false},   {t / "a", t / "file", false},
      {t / "a/b", t / "link", false},  // a link to a folder is copied as a link
  };
  for (const auto& c : cases) EXPECT_EQ(platform::isSameOrInside(c.folder, c.item), c.inside) << c.folder << " in " << c.item;

  // The same folder reached through a bind mount.
  const int r = fstest::inChild([&] {
    // The bind mount is made in a private mount namespace inside a child process. Exit code 2
    // means no such namespace could be made, and the test skips.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 2;
    if (mount((t / "a").c_str(), (t / "other").c_str(), nullptr, MS_BIND, nullptr) != 0) return 2;
    // other/b is a/b reached through the bind mount: the paths differ, but device and inode match.
    return platform::isSameOrInside(t / "other/b", t / "a") ? 0 : 1;
  });
  if (r == 2) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(r, 0);
}

// A copy killed halfway (a crash, kill -9) leaves nothing once the next start
// has swept, and the source whole: a file growing without a name, a file
// growing by name (a file system without unnamed files), a folder; by copy
// and by a move between disks.
TEST(FileOps, ACopyKilledHalfwayIsGoneAfterTheNextStart) {
  struct Case {
    const char* what;
    bool folder, byName, move;
  } cases[] = {
      {"file moved", false, false, true},
      {"file copied by name", false, true, false},
      {"folder moved", true, false, true},
  };
  const std::string bytes(24 << 20, 'b');  // two chunks: killed before the second
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir t;
    t.mkdir("dst");
    const std::string notes = t / "notes";
    const std::string item = k.folder ? "tree" : "big.bin";
    if (k.folder) {
      t.write("tree/a.txt", "a");
      t.write("tree/sub/big.bin", bytes);
    } else {
      t.write("big.bin", bytes);
    }
    const int status = fstest::inChild([&] {
      platform::setCopyNotesFolder(notes);
      fstest::seams().refuseUnnamed = k.byName;
      int chunks = 0;
      fstest::seams().beforeChunk = [&] {
        // SIGKILL at the second chunk stops the copy mid-way, where no cleanup code can run.
        if (++chunks == 2) raise(SIGKILL);
      };
      if (k.move) {
        fstest::CrossDevice xdev;
        platform::moveItem(t / item, t / ("dst/" + item), {});
      } else {
        std::string placed;
        platform::copyItem(t / item, t / "dst", [&](int n) { return n == 1 ? item : std::string(); }, 1, {}, placed);
      }
      return 0;
    });
    // inChild reports death by a signal as 100 plus the signal number.
    ASSERT_EQ(status, 100 + SIGKILL);
    // Folder copies and by-name copies leave a visible temporary in dst; an unnamed growing file
    // leaves none.
    if (k.folder || k.byName) {
      EXPECT_TRUE(fstest::hasTemporary(t / "dst"));
    }

    // The next start.
    platform::sweepCopyNotes(notes, platform::copyNotesIn(notes));
    EXPECT_TRUE(fstest::names(t / "dst").empty());
    EXPECT_TRUE(fstest::names(notes).empty());
    EXPECT_EQ(readFile(t / (k.folder ? "tree/sub/big.bin" : "big.bin")), bytes);
  }
}

// The sweep removes only partial copies: a note naming anything else, or a
// folder that is gone, loses its note and touches nothing.
TEST(FileOps, SweepTouchesNothingButPartialCopies) {
  TempDir t;
  t.write("dst/precious", "keep");
  // A name in the partial-copy shape: a dot, a prefix, 16 hex digits and ".part".
  t.write("dst/.vantrel-0123456789abcdef.part", "partial");
  t.mkdir("notes");
  const auto note = [&](const std::string& file, const std::string& folder, const std::string& name) {
    // A note holds the folder, one NUL byte, then the entry name.
    t.write("notes/" + file, folder + std::string(1, '\0') + name);
  };
  note("00000000000000aa.note", t / "dst", "precious");
  note("00000000000000bb.note", t / "dst", ".vantrel-0123456789abcdef.part");
  note("00000000000000cc.note", t / "gone", ".vantrel-0123456789abcdef.part");
  t.write("notes/unrelated.txt", "x");
  // Returns 1 because only bb's partial is removed. aa names a file that is not a partial copy,
  // and cc's folder is gone, yet all three notes are deleted; unrelated.txt is not a note and
  // stays.
  EXPECT_EQ(platform::sweepCopyNotes(t / "notes", platform::copyNotesIn(t / "notes")), 1);
  EXPECT_EQ(fstest::names(t / "dst"), (std::set<std::string>{"precious"}));
  EXPECT_EQ(fstest::names(t / "notes"), (std::set<std::string>{"unrelated.txt"}));
  EXPECT_TRUE(platform::isPartialCopyName("vantrel-archive-a1B2c3"));
  // One character short of the shape above fails, as does a 'g' among the hex digits below.
  EXPECT_FALSE(platform::isPartialCopyName("vantrel-archive-a1B2c"));
  EXPECT_FALSE(platform::isPartialCopyName(".vantrel-0123456789abcdeg.part"));
}
