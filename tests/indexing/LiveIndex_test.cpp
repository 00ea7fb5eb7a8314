#include "indexing/LiveIndex.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/time.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "indexing/Scanner.h"
#include "platform/Defaults.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

struct LiveFixture : ::testing::Test {
  TempDir t;
  TempDir cfg;
  platform::Defaults d{cfg / "settings.json"};
  std::shared_ptr<FileIndex> idx = std::make_shared<FileIndex>();
  std::unique_ptr<LiveIndex> live;

  void SetUp() override {
    Scanner::setDefaultsForTesting(&d);
    for (const char* f : {"docs/a.txt", "docs/b.txt", "docs/sub/c.txt", "photos/p.jpg", "gone/x/1", "gone/2"})
      t.write(f, "12345");
    scan();
  }
  // A fresh index of the folder as it is now, with its live index.
  void scan() {
    idx = std::make_shared<FileIndex>();
    Volume v;
    v.id = v.mount = t.path();
    v.name = "t";
    Scanner::scanVolumes(*idx, {v}, {}, 96, {});
    live = std::make_unique<LiveIndex>(idx);
    live->buildDirMap();
  }
  void TearDown() override { Scanner::setDefaultsForTesting(nullptr); }

  // Entries with this path that do not count as deleted.
  std::vector<int32_t> alive(const std::string& path) const {
    std::vector<int32_t> out;
    for (size_t i = 0; i < idx->count(); ++i)
      if (idx->path(static_cast<int32_t>(i)) == path && !live->isDead(static_cast<int32_t>(i)))
        out.push_back(static_cast<int32_t>(i));
    return out;
  }
  int32_t one(const std::string& path) const {
    auto v = alive(path);
    EXPECT_EQ(v.size(), 1u) << path;
    return v.empty() ? -1 : v[0];
  }
};

}  // namespace

TEST_F(LiveFixture, NewFilesHangUnderTheirFolderAndMissingFoldersComeWithTheirContents) {
  t.write("docs/new.txt", "1");
  t.write("photos/y/z/w/deep.jpg", "22");
  t.write("photos/y/side.txt", "");
  live->apply({t / "docs/new.txt", t / "photos/y/z/w/deep.jpg"});
  const int32_t n = one(t / "docs/new.txt");
  EXPECT_EQ(idx->parents[n], one(t / "docs"));
  EXPECT_EQ(idx->vol[n], 0);
  EXPECT_EQ(idx->size(n), 1);
  const int32_t y = one(t / "photos/y"), z = one(t / "photos/y/z"), w = one(t / "photos/y/z/w");
  EXPECT_EQ(idx->parents[y], one(t / "photos"));
  EXPECT_EQ(idx->parents[z], y);
  EXPECT_EQ(idx->parents[w], z);
  EXPECT_TRUE(idx->isDir(y) && idx->isDir(z) && idx->isDir(w));
  EXPECT_EQ(idx->parents[one(t / "photos/y/z/w/deep.jpg")], w);
  one(t / "photos/y/side.txt");  // brought by the walk of the new folder

  // A new folder serves as a parent within the same batch.
  t.write("fresh/inner.txt", "");
  live->apply({t / "fresh", t / "fresh/inner.txt", t / "fresh/inner.txt"});
  EXPECT_EQ(idx->parents[one(t / "fresh/inner.txt")], one(t / "fresh"));
}

TEST_F(LiveFixture, AFolderReadAheadIsMergedWithoutBeingReadAgain) {
  // The service reads a moved-in folder away from the queue that searches
  // wait on; applying the batch then only merges what was read.
  t.write("moved/deep/one.txt", "1");
  const std::vector<std::string> batch{t / "moved", t / "moved/deep/one.txt"};
  const auto folders = live->foldersToWalk(batch);
  ASSERT_EQ(folders, std::vector<std::string>{t / "moved"});
  const auto walks = LiveIndex::walkFolders(folders);
  t.write("moved/deep/two.txt", "2");  // after the read: left to its own event
  live->apply(batch, &walks);
  one(t / "moved/deep/one.txt");
  EXPECT_TRUE(alive(t / "moved/deep/two.txt").empty());
  live->apply({t / "moved/deep/two.txt"});
  one(t / "moved/deep/two.txt");
}

TEST_F(LiveFixture, AFolderReplacedUnderItsOldInodeNumberGetsItsNewContents) {
  // File systems hand a freed inode number to the next new item at once: a
  // deploy that replaces a folder twice within one batch leaves a folder
  // (and subfolder) with the numbers the index holds for the old ones.
  t.write("build/a.txt", "new a");
  t.write("build/new.txt", "n");
  t.write("build/sub/d.txt", "d");
  t.write("build/.git/HEAD", "h");
  ASSERT_EQ(std::system(("rm -rf '" + t / "docs" + "' && mv '" + t / "build" + "' '" + t / "docs" + "'").c_str()), 0);
  struct stat docs{}, sub{};
  ASSERT_EQ(lstat((t / "docs").c_str(), &docs), 0);
  ASSERT_EQ(lstat((t / "docs/sub").c_str(), &sub), 0);
  idx->inodes.set(static_cast<size_t>(one(t / "docs")), static_cast<uint32_t>(docs.st_ino));
  idx->inodes.set(static_cast<size_t>(one(t / "docs/sub")), static_cast<uint32_t>(sub.st_ino));
  live->apply({t / "docs/a.txt", t / "docs/b.txt", t / "docs/sub/c.txt", t / "docs/sub", t / "docs", t / "build"});
  for (const char* gone : {"docs/b.txt", "docs/sub/c.txt", "build"}) EXPECT_TRUE(alive(t / gone).empty()) << gone;
  for (const char* kept : {"docs", "docs/a.txt", "docs/new.txt", "docs/sub", "docs/sub/d.txt"}) one(t / kept);
  EXPECT_EQ(idx->size(one(t / "docs/a.txt")), 5);
  EXPECT_TRUE(alive(t / "docs/.git").empty());
}

TEST_F(LiveFixture, ChangedFilesAreUpdatedInPlaceNotDuplicated) {
  const size_t before = idx->count();
  const int32_t a = one(t / "docs/a.txt");
  t.write("docs/a.txt", "a much longer content");
  struct timeval tv[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  utimes((t / "docs/a.txt").c_str(), tv);
  live->apply({t / "docs/a.txt"});
  live->apply({t / "docs/a.txt", t / "docs/a.txt"});
  EXPECT_EQ(idx->count(), before);
  EXPECT_EQ(one(t / "docs/a.txt"), a);
  EXPECT_EQ(idx->size(a), 21);
  EXPECT_EQ(idx->modified(a), 1'600'000'000);

  // A folder's time changes, its size stays.
  const int32_t docs = one(t / "docs");
  const int64_t size = idx->size(docs);
  utimes((t / "docs").c_str(), tv);
  live->apply({t / "docs"});
  EXPECT_EQ(idx->modified(docs), 1'600'000'000);
  EXPECT_EQ(idx->size(docs), size);

  // Times before 1970 are stored as 0.
  struct timeval old[2] = {{-100, 0}, {-100, 0}};
  utimes((t / "docs/b.txt").c_str(), old);
  live->apply({t / "docs/b.txt"});
  EXPECT_EQ(idx->modified(one(t / "docs/b.txt")), 0);
  EXPECT_EQ(idx->count(), before);
}

TEST_F(LiveFixture, EverythingBelowAVanishedFolderIsDead) {
  const int32_t x1 = one(t / "gone/x/1");
  std::rename((t / "gone").c_str(), (t / "moved").c_str());
  live->apply({t / "gone"});
  EXPECT_TRUE(live->isDead(x1));
  EXPECT_TRUE(alive(t / "gone/2").empty());
  EXPECT_FALSE(live->isDead(-1));
  EXPECT_FALSE(live->isDead(static_cast<int32_t>(idx->count())));

  // The renamed folder arrives with its contents.
  live->apply({t / "moved"});
  EXPECT_EQ(idx->parents[one(t / "moved/x/1")], one(t / "moved/x"));
  one(t / "moved/2");
  live->apply({t / "moved/x/1"});  // later event: no second entry
  one(t / "moved/x/1");

  // The old folder comes back with other contents: the old ones stay dead.
  t.write("gone/new", "");
  live->apply({t / "gone"});
  one(t / "gone/new");
  EXPECT_TRUE(alive(t / "gone/x/1").empty());
  EXPECT_TRUE(alive(t / "gone/2").empty());
}

TEST_F(LiveFixture, VanishingAndReturningFiles) {
  // Scanned or appended, an entry that vanished is flagged and stays dead;
  // the item coming back gets one new entry.
  for (const char* name : {"docs/b.txt", "docs/own.txt"}) {
    t.write(name, "x");
    live->apply({t / name});
    const int32_t first = one(t / name);
    unlink((t / name).c_str());
    live->apply({t / name});
    EXPECT_TRUE(idx->isDead(first)) << name;
    EXPECT_TRUE(alive(t / name).empty()) << name;
    t.write(name, "xy");
    live->apply({t / name});
    EXPECT_NE(one(t / name), first) << name;
    EXPECT_EQ(idx->size(one(t / name)), 2) << name;
    EXPECT_TRUE(idx->isDead(first)) << name;
  }
}

TEST_F(LiveFixture, LinksAreEntriesOfTheirOwnAndNeverFollowed) {
  symlink((t / "docs").c_str(), (t / "photos/link").c_str());
  symlink((t / "nowhere").c_str(), (t / "photos/dangling").c_str());
  live->apply({t / "photos/link", t / "photos/dangling"});
  const int32_t l = one(t / "photos/link");
  EXPECT_FALSE(idx->isDir(l));
  one(t / "photos/dangling");  // exists as a link, though its target does not
  EXPECT_TRUE(alive(t / "photos/link/a.txt").empty());
}

TEST_F(LiveFixture, SkippedPathsAndPause) {
  const size_t before = idx->count();
  t.write("docs/.DS_Store", "");
  t.write("docs/node_modules/m.js", "");
  live->apply({"", "/dev/null", t / "docs/.DS_Store", t / "docs/node_modules", t / "nothere/file", "relative/x"});
  EXPECT_EQ(idx->count(), before);
  // Other spellings of existing paths name no new item: no entry with an
  // empty or dotted name, and no second copy of a folder's contents.
  live->apply({t / "docs/", t / "docs//a.txt", t / "docs/./b.txt", t / "docs/sub/..", t / "photos/../docs/sub",
               t / "docs/."});
  EXPECT_EQ(idx->count(), before);
  one(t / "docs/a.txt");

  d.set("userExcludedPaths", {t / "docs/private"});
  Scanner::reloadUserRules();
  t.write("docs/private/p", "");
  live->apply({t / "docs/private"});
  EXPECT_EQ(idx->count(), before);
  d.remove("userExcludedPaths");
  Scanner::reloadUserRules();

  d.set("pauseIndexUpdates", true);
  t.write("docs/paused.txt", "");
  unlink((t / "docs/a.txt").c_str());
  live->apply({t / "docs/paused.txt", t / "docs/a.txt"});
  EXPECT_EQ(idx->count(), before);
  EXPECT_EQ(alive(t / "docs/a.txt").size(), 1u);
}

// Run by the test below in a fresh process inside its own mount namespace,
// where a tmpfs is mounted at docs/m of the tree it names.
TEST(LiveInsideMountNamespace, MountedFileSystemStaysOut) {
  const char* tree = std::getenv("VANTREL_FOREIGN_MOUNT_TREE");
  if (!tree) GTEST_SKIP() << "run by NeverCrossesIntoAnotherMountedFileSystem";
  const std::string t = tree;
  TempDir cfg;
  platform::Defaults d{cfg / "settings.json"};
  Scanner::setDefaultsForTesting(&d);
  auto idx = std::make_shared<FileIndex>();
  Volume v;
  v.id = v.mount = t;
  Scanner::scanVolumes(*idx, {v}, {}, 96, {});
  LiveIndex live(idx);
  live.buildDirMap();
  const size_t before = idx->count();
  live.apply({t + "/docs/m/inner/f.txt", t + "/docs/m/inner", t + "/docs/m"});
  EXPECT_EQ(idx->count(), before);
  Scanner::setDefaultsForTesting(nullptr);
}

TEST_F(LiveFixture, NeverCrossesIntoAnotherMountedFileSystem) {
  // A file system mounted inside the volume is not part of it, as the scan
  // never enters it: neither its mount point nor anything below it arrives.
  // The mount happens in a child with a mount namespace of its own, which
  // then runs the check as a fresh program: a forked copy of a process with
  // threads may inherit a lock that one of them held.
  t.mkdir("docs/m");
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=LiveInsideMountNamespace.*";
  std::string env = "VANTREL_FOREIGN_MOUNT_TREE=" + t.path();
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) envs.push_back(*e);
  envs.push_back(env);
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {self.data(), filter.data(), nullptr};
  const std::string m = t / "docs/m", inner = t / "docs/m/inner", file = t / "docs/m/inner/f.txt";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("vantrel-test", m.c_str(), "tmpfs", 0, nullptr) != 0)
      _exit(2);
    mkdir(inner.c_str(), 0755);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
    execve(argv[0], argv, envp.data());
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(LiveFixture, DirMapFindsFoldersEvenWhenHashesCollide) {
  DirMap& m = live->dirMap;
  const int32_t docs = one(t / "docs"), photos = one(t / "photos");
  EXPECT_EQ(m.lookup(t / "docs"), docs);
  EXPECT_EQ(m.lookup(t.path()), 0);  // the volume root
  EXPECT_FALSE(m.lookup(t / "docs/a.txt"));  // files are not in the map
  // Give photos the hash of docs: the path decides between them.
  for (size_t k = 0; k < m.values.size(); ++k)
    if (m.values[k] == photos) m.hashes[k] = pathHash(t / "docs");
  std::vector<std::pair<uint64_t, int32_t>> pairs;
  for (size_t k = 0; k < m.hashes.size(); ++k) pairs.push_back({m.hashes[k], m.values[k]});
  std::sort(pairs.begin(), pairs.end());
  for (size_t k = 0; k < pairs.size(); ++k) m.hashes[k] = pairs[k].first, m.values[k] = pairs[k].second;
  EXPECT_EQ(m.lookup(t / "docs"), docs);
  m.remove(t / "docs");
  EXPECT_FALSE(m.lookup(t / "docs"));
  m.insert(t / "docs", photos);
  EXPECT_EQ(m.lookup(t / "docs"), photos);
  EXPECT_EQ(pathHash(""), 0xCBF29CE484222325ull);
  EXPECT_EQ(pathHash("a"), 0xAF63DC4C8601EC8Cull);
}

TEST_F(LiveFixture, AChangeInALargeFolderLooksOnlyAtWhatItNames) {
  // A folder of thousands of files: a file made, one changed and one
  // removed there look at those names, not at every entry of the folder.
  for (int k = 0; k < 3000; ++k)
    close(open((t / "docs/f" + std::to_string(k) + ".txt").c_str(), O_CREAT | O_WRONLY, 0644));
  scan();
  t.write("docs/new.txt", "n");
  t.write("docs/f7.txt", "changed");
  unlink((t / "docs/f8.txt").c_str());
  live->apply({t / "docs/new.txt", t / "docs/f7.txt", t / "docs/f8.txt"});
  EXPECT_LE(live->childrenLookedAt, 2u);
  one(t / "docs/new.txt");
  EXPECT_EQ(idx->size(one(t / "docs/f7.txt")), 7);
  EXPECT_TRUE(alive(t / "docs/f8.txt").empty());
  EXPECT_EQ(alive(t / "docs/f9.txt").size(), 1u);
}

TEST_F(LiveFixture, LiveUpdatesIndexNoDeeperThanAScan) {
  // A chain of folders far deeper than a scan reads, each with a file, made
  // in three ways: read whole as a new folder, named level by level below a
  // scanned part, and named only at its deepest file.
  auto chain = [&](const std::string& top, int levels) {
    std::string p = t / top;
    for (int k = 0; k < levels; ++k) {
      mkdir(p.c_str(), 0755);
      close(open((p + "/f.txt").c_str(), O_CREAT | O_WRONLY, 0644));
      p += "/d";
    }
  };
  auto depthOf = [&](int32_t e) {
    int d = 0;
    for (; e >= 0 && !idx->isRoot(e); e = idx->parents[static_cast<size_t>(e)]) ++d;
    return d;
  };
  auto deepest = [&](const std::string& top) {
    int most = 0;
    for (size_t i = 0; i < idx->count(); ++i) {
      const auto e = static_cast<int32_t>(i);
      if (!live->isDead(e) && idx->path(e).rfind(t / top + "/", 0) == 0) most = std::max(most, depthOf(e));
    }
    return most;
  };
  chain("byscan", 230);
  chain("levels", 150);
  scan();
  const int scanned = deepest("byscan");
  ASSERT_EQ(scanned, Scanner::maxEntryDepth);

  chain("whole", 230);
  live->apply({t / "whole"});
  EXPECT_EQ(deepest("whole"), scanned);

  chain("levels", 230);
  std::vector<std::string> batch;
  std::string p = t / "levels";
  for (int k = 0; k < 230; ++k, p += "/d") batch.push_back(p + "/f.txt");
  for (size_t k = 0; k < batch.size(); k += 7)
    live->apply({batch.begin() + static_cast<long>(k), batch.begin() + static_cast<long>(std::min(k + 7, batch.size()))});
  EXPECT_EQ(deepest("levels"), scanned);

  chain("tip", 230);
  std::string tip = t / "tip";
  for (int k = 0; k < 229; ++k) tip += "/d";
  live->apply({tip + "/f.txt"});
  EXPECT_EQ(deepest("tip"), scanned);
}
