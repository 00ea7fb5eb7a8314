#include "indexing/Scanner.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "support/TempDir.h"

namespace {

Volume volumeAt(const std::string& mount) {
  Volume v;
  v.id = mount;
  v.mount = mount;
  v.name = "test";
  v.fileSystem = "ext4";
  return v;
}

// Every path below dir as find lists it (NUL-separated, so newlines in names
// survive).
std::set<std::string> findListing(const std::string& dir) {
  std::set<std::string> out;
  const std::string cmd = "find '" + dir + "' -mindepth 1 -print0";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  std::string cur;
  for (int c; (c = fgetc(p)) != EOF;) {
    if (c == 0) {
      out.insert(cur);
      cur.clear();
    } else {
      cur.push_back(static_cast<char>(c));
    }
  }
  pclose(p);
  return out;
}

std::set<std::string> indexedPaths(const FileIndex& idx) {
  std::set<std::string> out;
  for (size_t i = 0; i < idx.count(); ++i)
    if (!idx.isRoot(static_cast<int32_t>(i))) out.insert(idx.path(static_cast<int32_t>(i)));
  return out;
}

int32_t find(const FileIndex& idx, const std::string& path) {
  for (size_t i = 0; i < idx.count(); ++i)
    if (idx.path(static_cast<int32_t>(i)) == path) return static_cast<int32_t>(i);
  return -1;
}

std::shared_ptr<FileIndex> scanOne(const std::string& mount, int maxTasks = 96, Scanner::OnCount onCount = {},
                                   const std::vector<std::string>& foreign = {}) {
  auto idx = std::make_shared<FileIndex>();
  Scanner::scanVolumes(*idx, {volumeAt(mount)}, foreign, maxTasks, onCount);
  return idx;
}

// A tree with several levels of splitting, odd names and a link.
void makeTree(const TempDir& t) {
  for (const char* f : {"top.txt", ".hidden", "A/x/1.jpg", "A/x/deep/2.pdf", "A/y/3", "A/z/q/r/s/4.doc", "B/only/5",
                        "C/c1/6", "C/c2/7", "C/c2/c3/8", "D/node_modules/pkg/index.js", "D/keep.js"})
    t.write(f, "abc");
  t.mkdir("E/empty");
  t.write(std::string("bad\xFFname/f\nnewline"), "x");
  t.write("Прочее/файл.txt", "данные");
  symlink((t.path() + "/A").c_str(), (t / "linkToA").c_str());
}

}  // namespace

TEST(ScannerBasics, ClampAndBudgets) {
  EXPECT_EQ(clampMTime(-5), 0);
  EXPECT_EQ(clampMTime(0), 0);
  EXPECT_EQ(clampMTime(42), 42);
  EXPECT_EQ(clampMTime(int64_t{1} << 40), 2147483647);

  EntryBudget two(2);
  EXPECT_TRUE(two.take());
  EXPECT_TRUE(two.take());
  EXPECT_FALSE(two.exhausted());
  EXPECT_FALSE(two.take());
  EXPECT_TRUE(two.exhausted());

  EntryBudget timed(1000, 0.0);
  usleep(2000);
  EXPECT_FALSE(timed.take());
  EXPECT_TRUE(timed.exhausted());
  // A time limit beyond what the clock holds is no limit, not one past.
  for (const double seconds : {2147483647.0 * 60, 1e15, 1e300}) {
    EntryBudget far(1000, seconds);
    EXPECT_TRUE(far.take()) << seconds;
  }

  ReadErrorCounter errors;
  std::vector<std::thread> ts;
  for (int k = 0; k < 4; ++k) ts.emplace_back([&] { for (int i = 0; i < 1000; ++i) errors.add(); });
  for (auto& t : ts) t.join();
  EXPECT_EQ(errors.count(), 4000);
}

TEST(Scanner, ScannedTreeEqualsFindListingWhateverTheSplitAndBatch) {
  TempDir t;
  makeTree(t);
  auto expected = findListing(t.path());
  // Excluded by name: the folder and everything below it.
  for (auto it = expected.begin(); it != expected.end();)
    it = it->find("node_modules") != std::string::npos ? expected.erase(it) : std::next(it);

  for (int maxTasks : {1, 3, 96}) {
    for (const char* batch : {"1", "24"}) {
      setenv("VNT_BATCH", batch, 1);
      auto idx = scanOne(t.path(), maxTasks);
      unsetenv("VNT_BATCH");
      EXPECT_EQ(indexedPaths(*idx), expected) << maxTasks << " " << batch;
      // Parents precede children; every entry is on volume 0.
      for (size_t i = 0; i < idx->count(); ++i) {
        EXPECT_LT(idx->parents[i], static_cast<int32_t>(i));
        EXPECT_EQ(idx->vol[i], 0);
      }
    }
  }

  auto idx = scanOne(t.path());
  const int32_t link = find(*idx, t / "linkToA");
  ASSERT_GE(link, 0);
  EXPECT_FALSE(idx->isDir(link));  // a link to a folder is a file, never followed
  const int32_t top = find(*idx, t / "top.txt");
  EXPECT_EQ(idx->parents[top], 0);  // root files hang under the root
  EXPECT_EQ(idx->size(top), 3);
  EXPECT_GT(idx->modified(top), 0);
  EXPECT_TRUE(idx->isHidden(find(*idx, t / ".hidden")));
  EXPECT_TRUE(idx->isDir(find(*idx, t / "E/empty")));
}

TEST(Scanner, SplitsBreadthFirstAndHangsTasksUnderTheirParentTask) {
  TempDir t;
  for (const char* f : {"A/x/1", "A/y/2", "A/z/3", "A/x/p/4", "A/x/q/5", "B/only/6"}) t.write(f, "");
  std::vector<ScanTask> start{{t / "A", "A", -1}, {t / "B", "B", -1}};
  auto tasks = Scanner::splitTasks(start, 96, "/home/u");
  std::vector<std::pair<std::string, int>> got;
  for (const auto& k : tasks) got.push_back({k.path.substr(t.path().size()), k.parentTask});
  // B has a single subfolder and is not split; A/x is split after A.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{
                     {"/A", -1}, {"/B", -1}, {"/A/x", 0}, {"/A/y", 0}, {"/A/z", 0}, {"/A/x/p", 2}, {"/A/x/q", 2}}));
  // Not above the number of top-level folders: no splitting at all.
  EXPECT_EQ(Scanner::splitTasks(start, 2, "/home/u").size(), 2u);
  // All subfolders are appended even past the limit.
  EXPECT_EQ(Scanner::splitTasks(start, 3, "/home/u").size(), 5u);

  auto idx = scanOne(t.path(), 96);
  const int32_t a = find(*idx, t / "A"), x = find(*idx, t / "A/x"), p = find(*idx, t / "A/x/p");
  ASSERT_GE(a, 0);
  EXPECT_EQ(idx->parents[a], 0);
  EXPECT_EQ(idx->parents[x], a);
  EXPECT_EQ(idx->parents[p], x);
  EXPECT_EQ(idx->count(), 1 + 14u);  // no folder twice
}

TEST(Scanner, OnCountPerBatchAndVolumesThatCannotBeRead) {
  TempDir t;
  for (const char* f : {"a/1", "b/2", "c/3", "d/4"}) t.write(f, "");
  setenv("VNT_BATCH", "2", 1);
  std::vector<int64_t> counts;
  scanOne(t.path(), 96, [&](int64_t n) { counts.push_back(n); });
  unsetenv("VNT_BATCH");
  EXPECT_EQ(counts, (std::vector<int64_t>{4, 8}));

  counts.clear();
  auto idx = scanOne(t / "missing", 96, [&](int64_t n) { counts.push_back(n); });
  EXPECT_EQ(idx->count(), 1u);  // the root alone
  EXPECT_TRUE(counts.empty());
}

TEST(Scanner, DeepTreesStopReadingBelowTheDepthLimit) {
  TempDir t;
  std::string rel = "d";
  for (int level = 1; level <= 300; ++level) {
    t.write(rel + "/f", "");
    rel += "/d";
  }
  auto idx = scanOne(t.path());
  int dirs = 0, files = 0;
  for (size_t i = 1; i < idx->count(); ++i) (idx->isDir(static_cast<int32_t>(i)) ? dirs : files)++;
  // The task folder is level 1; levels up to 201 are read, level 202 is
  // indexed but not read.
  EXPECT_EQ(dirs, 202);
  EXPECT_EQ(files, 201);
}

TEST(Scanner, NeverEntersForeignMountsAndCountsUnreadableFolders) {
  TempDir t;
  for (const char* f : {"keep/a", "keep/mnt/inside", "other/b", "rootmount/c"}) t.write(f, "");
  auto idx = scanOne(t.path(), 96, {}, {t / "keep/mnt", t / "rootmount", "/proc"});
  EXPECT_EQ(find(*idx, t / "keep/mnt"), -1);
  EXPECT_EQ(find(*idx, t / "keep/mnt/inside"), -1);
  EXPECT_EQ(find(*idx, t / "rootmount"), -1);
  EXPECT_GE(find(*idx, t / "keep/a"), 0);

  SubtreeBuilder b;
  b.add(-1, "gone", true, 0, 0);
  ReadErrorCounter errors;
  EntryBudget budget(10);
  Scanner::scanDir(t / "gone", 0, {}, "/home/u", b, 0, &budget, &errors);
  EXPECT_EQ(b.count(), 1u);
  EXPECT_EQ(errors.count(), 1);
  EXPECT_EQ(budget.used(), 1);  // a folder that fails to open still costs one

  // A budget of one folder reads the start folder only.
  SubtreeBuilder b2;
  b2.add(-1, "keep", true, 0, 0);
  EntryBudget one(1);
  Scanner::scanDir(t / "keep", 0, {}, "/home/u", b2, 0, &one);
  EXPECT_EQ(b2.count(), 3u);  // keep, a, mnt (mnt not read)
  EXPECT_TRUE(one.exhausted());

  // An unreadable folder adds its own entry only (root reads everything).
  t.write("locked/secret", "");
  chmod((t / "locked").c_str(), 0);
  if (access((t / "locked").c_str(), R_OK) != 0) {
    auto idx2 = scanOne(t.path());
    EXPECT_GE(find(*idx2, t / "locked"), 0);
    EXPECT_EQ(find(*idx2, t / "locked/secret"), -1);
  }
  chmod((t / "locked").c_str(), 0755);
}

namespace {

// Every entry's path, parent, flags, size and time, in index order.
std::vector<std::string> layout(const FileIndex& idx) {
  std::vector<std::string> out;
  for (size_t i = 0; i < idx.count(); ++i) {
    const auto k = static_cast<int32_t>(i);
    out.push_back(idx.path(k) + " " + std::to_string(idx.parents[i]) + " " + std::to_string(idx.flags[i]) + " " +
                  std::to_string(idx.size(k)) + " " + std::to_string(idx.modified(k)));
  }
  return out;
}

std::vector<std::string> layout(const SubtreeBuilder& b) {
  std::vector<std::string> out;
  for (size_t i = 0; i < b.count(); ++i)
    out.push_back(std::string(b.names.data() + b.nameOff[i], b.nameLen[i]) + " " + std::to_string(b.parents[i]));
  return out;
}

struct SharingMode {
  explicit SharingMode(Scanner::Sharing s) { Scanner::sharing = s; }
  ~SharingMode() { Scanner::sharing = Scanner::Sharing::whenIdle; }
};

}  // namespace

TEST(Scanner, FoldersHandedBetweenWorkersKeepTheLayoutOfOneWalk) {
  // Three levels of three folders, files before and after the folders in
  // each listing, and a chain below one of them.
  TempDir t;
  std::vector<std::string> folders{""};
  for (int level = 0; level < 3; ++level) {
    std::vector<std::string> next;
    for (const auto& f : folders)
      for (const char* n : {"a", "b", "c"}) next.push_back(f + n + std::to_string(level) + "/");
    folders = next;
  }
  for (const auto& f : folders)
    for (const char* n : {"1.txt", "2.jpg", "3"}) t.write(f + n, "xy");
  t.write("a0/0.txt", "");
  t.write("a0/b1/z.txt", "");
  t.write("c0/c1/c2/d/e/f/g/h.txt", "");
  t.write("top.txt", "");

  for (int maxTasks : {1, 4, 96}) {
    std::vector<std::string> one;
    {
      SharingMode m(Scanner::Sharing::never);
      one = layout(*scanOne(t.path(), maxTasks));
    }
    for (auto mode : {Scanner::Sharing::always, Scanner::Sharing::whenIdle}) {
      SharingMode m(mode);
      EXPECT_EQ(layout(*scanOne(t.path(), maxTasks)), one) << maxTasks;
    }
  }

  // A folder listed into a builder, under an entry it already holds.
  auto below = [&](Scanner::Sharing mode) {
    SharingMode m(mode);
    SubtreeBuilder b;
    b.add(-1, "start", true, 0, 0);
    b.add(0, "a0", true, 0, 0);
    Scanner::scanDir(t / "a0", 1, {}, "/home/u", b, 0, nullptr);
    return layout(b);
  };
  const auto one = below(Scanner::Sharing::never);
  EXPECT_EQ(one.size(), 2u + 3 + 9 + 27 + 2);  // two levels of folders, their files, 0.txt, z.txt
  EXPECT_EQ(below(Scanner::Sharing::always), one);
}
