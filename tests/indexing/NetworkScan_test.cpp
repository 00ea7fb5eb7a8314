/*
 * Tests the network-volume side of Scanner in two groups. The selection tests point Scanner at a
 * settings file in a temporary folder and check how the folders chosen per mount are normalised,
 * written and read back from many stored forms. The scan tests build a tree under a temporary
 * "share" volume and run scanNetworkVolumeIncremental with a merge callback that folds each
 * SubtreeBuilder into one FileIndex under a mutex. They then check the merged paths, record
 * counts, progress reports, budget, depth, read errors, refusals and stalls. Each fixture's
 * TearDown restores the static hooks and limits the tests change, so later tests start from
 * defaults.
 */
#include "indexing/NetworkScan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "indexing/Exclusions.h"
#include "platform/Defaults.h"
#include "support/TempDir.h"

namespace {

// ---------------------------------------------------------------- selection

struct SelectionTest : ::testing::Test {
  TempDir dir;
  platform::Defaults store{dir / "settings.json"};
  // Scanner's stored settings go to this test's own file while it runs; TearDown detaches it so no
  // later test writes there.
  void SetUp() override { Scanner::setDefaultsForTesting(&store); }
  void TearDown() override { Scanner::setDefaultsForTesting(nullptr); }
  using Map = std::map<std::string, std::vector<std::string>>;
};

}  // namespace

TEST(NetworkSelection, NormalisedMountPaths) {
  const std::pair<const char*, const char*> cases[] = {
      {"/Volumes/Share/", "/Volumes/Share"}, {"/Volumes/Share//", "/Volumes/Share"}, {"/", "/"},
      {"", "/"},                             {"//", "/"},                            {"/a/b", "/a/b"},
      {"rel/", "rel"},
  };
  // Trailing slashes are stripped, but the root stays "/", an empty or all-slash path becomes "/",
  // and a relative path only loses its trailing slash.
  for (const auto& [in, out] : cases) EXPECT_EQ(Scanner::normalizedMountPath(in), out) << in;
}

// Nested picks collapse to the outermost, duplicates go and the rest is sorted (Docs before
// Docs2). The mount itself, other mounts and "/Volumes/Sharex", which shares only a text prefix,
// are dropped; nothing left reads back as nullopt.
TEST_F(SelectionTest, WriterKeepsOutermostFoldersBelowTheMountSorted) {
  struct Case {
    std::vector<std::string> given;
    std::optional<std::vector<std::string>> stored;
  } cases[] = {
      {{"/Volumes/Share/Docs/", "/Volumes/Share/Docs/2024"}, std::vector<std::string>{"/Volumes/Share/Docs"}},
      {{"/Volumes/Share/Docs/2024", "/Volumes/Share/Docs"}, std::vector<std::string>{"/Volumes/Share/Docs"}},
      {{"/Volumes/Share/Docs2", "/Volumes/Share/Docs", "/Volumes/Share/Docs"},
       std::vector<std::string>{"/Volumes/Share/Docs", "/Volumes/Share/Docs2"}},
      {{"/Volumes/Share", "/Volumes/Share/", "/Volumes/Other/x", "/Volumes/Sharex/y"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    // A stale selection is stored first, so each case checks that the next call replaces it rather
    // than adds to it.
    Scanner::setSelectedPaths({"/Volumes/Share/Old"}, "/Volumes/Share");
    Scanner::setSelectedPaths(c.given, "/Volumes/Share/");
    EXPECT_EQ(Scanner::selectedPaths("/Volumes/Share"), c.stored);
    // The key goes with the last entry.
    EXPECT_EQ(store.contains(Scanner::networkIndexPathsKey), c.stored.has_value());
  }
  // Another mount's entry survives, normalised; "/" never gets one.
  store.set(Scanner::networkIndexPathsKey, nlohmann::json{{"/mnt/b/", {"/mnt/b/x/", "", 5}}, {"/", {"/etc"}}});
  // Writing for "/" stores nothing and drops the "/" entry already there, while the "/mnt/b/"
  // entry is rewritten normalised with its empty string and number gone.
  Scanner::setSelectedPaths({"/etc", "/usr"}, "/");
  EXPECT_EQ(Scanner::networkIndexPathsFromDefaults(), (Map{{"/mnt/b", {"/mnt/b/x"}}}));
  EXPECT_EQ(*store.dictionary(Scanner::networkIndexPathsKey), (nlohmann::json{{"/mnt/b", {"/mnt/b/x"}}}));
}

// Accepted forms are a JSON object, JSON text and base64 of JSON text. Inside text, one non-string
// empties the whole map, but inside an object non-strings are skipped per list; non-list values,
// empty lists and top-level numbers or arrays give nothing.
TEST_F(SelectionTest, ReaderToleratesEveryStoredForm) {
  const std::string json = R"({"/Volumes/S/": ["/Volumes/S/a/", "/Volumes/S/b"]})";
  const Map expected{{"/Volumes/S", {"/Volumes/S/a", "/Volumes/S/b"}}};
  struct Case {
    nlohmann::json stored;
    Map map;
  } cases[] = {
      {nlohmann::json::parse(json), expected},
      {json, expected},  // JSON text
      {platform::base64Encode(std::vector<uint8_t>(json.begin(), json.end())), expected},  // JSON as data
      {R"({"/Volumes/S": ["/Volumes/S/a", 3]})", Map{}},  // JSON text must hold only string lists
      {"not json", Map{}},
      {nlohmann::json{{"/m", {"/m/a", 1, "/m/b"}}, {"/n", 5}, {"/o", "x"}}, Map{{"/m", {"/m/a", "/m/b"}}}},
      {nlohmann::json{{"/m", nlohmann::json::array()}}, Map{}},
      {42, Map{}},
      {nlohmann::json::array({"/m/a"}), Map{}},
  };
  for (const auto& c : cases) {
    store.set(Scanner::networkIndexPathsKey, c.stored);
    EXPECT_EQ(Scanner::networkIndexPathsFromDefaults(), c.map) << c.stored.dump();
  }
  // With the key removed the map is empty and no mount has a selection.
  store.remove(Scanner::networkIndexPathsKey);
  EXPECT_TRUE(Scanner::networkIndexPathsFromDefaults().empty());
  EXPECT_FALSE(Scanner::selectedPaths("/m"));
}

TEST_F(SelectionTest, OneMountsFoldersAreThoseStrictlyBelowIt) {
  store.set(Scanner::networkIndexPathsKey,
            nlohmann::json{{"/m", {"/m/b/", "/m", "/other/x", "/m/a", "/m/b"}}, {"/n", {"/elsewhere"}}});
  // Only entries strictly below the normalised mount survive, in stored order and with duplicates
  // kept: "/m/b/" and "/m/b" both come out as "/m/b", while "/m" itself and "/other/x" are
  // dropped.
  EXPECT_EQ(Scanner::selectedPaths("/m/"), (std::vector<std::string>{"/m/b", "/m/a", "/m/b"}));
  // "/n" has an entry but nothing below it, so it reads like a mount with no entry at all.
  EXPECT_FALSE(Scanner::selectedPaths("/n"));
  EXPECT_FALSE(Scanner::selectedPaths("/none"));
}

// ---------------------------------------------------------------- scanner

namespace {

// A scan of a folder tree in a temporary folder, merged into an index the way
// the service does it: one merge at a time.
struct ScanTest : ::testing::Test {
  TempDir dir;
  std::string share = dir / "share";
  FileIndex index;
  Volume volume;
  // Volume slot returned by beginVolumeScan; root is that volume's root entry, the parent the scan
  // hangs everything under.
  int k = -1;
  int32_t root = -1;
  std::mutex mu;
  int merges = 0;
  std::vector<int64_t> progress;
  std::function<bool(const SubtreeBuilder&)> refuse;  // under mu

  void SetUp() override {
    Scanner::setFixedPathRulesForTesting(false);  // fixtures may sit below /tmp
    dir.mkdir("share");
    volume.id = volume.mount = share;
    volume.name = "share";
    volume.isNetwork = true;
    volume.fileSystem = "nfs4";
    fresh();
  }
  // Each scan in one test needs a fresh index and counters, or merges and reports from the
  // previous run would add to the checks.
  void fresh() {
    index = FileIndex();
    k = *index.beginVolumeScan(volume);
    root = index.rootIndices[k];
    merges = 0;
    progress.clear();
  }
  void TearDown() override {
    Scanner::setFixedPathRulesForTesting(true);
    Scanner::setNetworkFolderOpenerForTesting(nullptr);
    // These are statics shared by every test, so a changed budget or stall time would leak into
    // later tests without this reset.
    Scanner::networkFolderBudget = Scanner::networkRecordCap;
    Scanner::networkStallSeconds = 120;
  }

  // The merge callback returns the index of the first merged entry, the count before merging, or
  // -1 when refuse says so or the merge fails; -1 is how the tests trigger an aborted scan.
  Scanner::NetworkScanResult scan(std::optional<std::vector<std::string>> selected = std::nullopt) {
    return Scanner::scanNetworkVolumeIncremental(
        volume, root, selected, 0,
        [this](const SubtreeBuilder& b, int32_t parent) {
          std::lock_guard lk(mu);
          if (refuse && refuse(b)) return int32_t{-1};
          ++merges;
          const auto at = static_cast<int32_t>(index.count());
          return index.merge(b, static_cast<uint8_t>(k), parent) ? at : int32_t{-1};
        },
        [this](int64_t n) { progress.push_back(n); });
  }

  // Paths below the share, relative to it.
  std::set<std::string> paths() {
    std::lock_guard lk(mu);
    std::set<std::string> out;
    for (size_t i = 0; i < index.count(); ++i) {
      const auto p = index.path(static_cast<int32_t>(i));
      // Dropping share.size() + 1 characters removes the share path and its slash, leaving names
      // like "a/b".
      if (!index.isRoot(static_cast<int32_t>(i))) out.insert(p.substr(share.size() + 1));
    }
    return out;
  }

  void tree() {
    dir.write("share/top.txt");
    dir.write("share/a/b/f1.txt");
    dir.write("share/a/b/c/deep.txt");
    dir.write("share/a/c/f2.txt");
    dir.write("share/x/f3.txt");
    // The .git folder and node_modules are expected to stay out of the index, as the whole-volume
    // test's expected set shows.
    dir.write("share/x/.git/config");
    dir.write("share/node_modules/m.js");
  }
};

}  // namespace

TEST_F(ScanTest, WholeVolumeMergesEveryFolderUnderItsParent) {
  tree();
  const auto r = scan();
  EXPECT_FALSE(r.aborted);
  EXPECT_FALSE(r.limited);
  EXPECT_EQ(r.readErrors, 0);
  const std::set<std::string> expected{"top.txt", "a", "a/b", "a/b/f1.txt", "a/b/c", "a/b/c/deep.txt",
                                       "a/c", "a/c/f2.txt", "x", "x/f3.txt"};
  EXPECT_EQ(paths(), expected);
  EXPECT_EQ(r.records, static_cast<int64_t>(expected.size()));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), 1);  // the root file
  EXPECT_EQ(progress.back(), r.records);
  // Reports are running totals, so they never decrease and the last equals the records returned.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

// An empty root gives no records and no report; three root files are merged one by one and
// reported once, as 3.
TEST_F(ScanTest, RootOfFilesOnlyOrNothing) {
  const auto empty = scan();
  EXPECT_EQ(empty.records, 0);
  EXPECT_FALSE(empty.limited || empty.aborted);
  EXPECT_TRUE(progress.empty());

  dir.write("share/one.txt");
  dir.write("share/two.txt");
  dir.write("share/three.txt");
  fresh();
  const auto r = scan();
  EXPECT_EQ(r.records, 3);
  EXPECT_EQ(merges, 3);  // each file alone
  EXPECT_EQ(progress, std::vector<int64_t>{3});
}

// Overlapping picks (a/b and a/b/c) index a/b once; a/b and a/c share one "a" created under the
// root. The mount itself, folders outside it, excluded names, missing folders and a file select
// nothing. The first report is 1 when "a" had to be made, otherwise 0.
TEST_F(ScanTest, SelectedFoldersHangUnderSharedAncestors) {
  tree();
  struct Case {
    std::vector<std::string> selected;
    std::set<std::string> paths;
  } cases[] = {
      {{share + "/a/b", share + "/a/b/c/"}, {"a", "a/b", "a/b/f1.txt", "a/b/c", "a/b/c/deep.txt"}},
      {{share + "/a/c", share + "/a/b"}, {"a", "a/b", "a/b/f1.txt", "a/b/c", "a/b/c/deep.txt", "a/c", "a/c/f2.txt"}},
      {{share + "/x"}, {"x", "x/f3.txt"}},
      {{share, share + "/", dir / "elsewhere", share + "/node_modules", share + "/x/.git"}, {}},
      {{share + "/gone", share + "/top.txt"}, {}},
  };
  for (const auto& c : cases) {
    fresh();
    const auto r = scan(c.selected);
    EXPECT_EQ(paths(), c.paths) << c.selected.front();
    EXPECT_EQ(r.records, static_cast<int64_t>(c.paths.size()));
    // One report after the ancestors (also with none), then the workers'.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), c.paths.count("a") ? 1 : 0);
    // A shared ancestor is one entry, directly under the root.
    int ancestors = 0;
    for (size_t i = 0; i < index.count(); ++i)
      if (index.rawName(static_cast<int32_t>(i)) == "a") {
        ++ancestors;
        EXPECT_EQ(index.parents[static_cast<int32_t>(i)], root);
      }
    EXPECT_EQ(ancestors, c.paths.count("a") ? 1 : 0);
  }
}

// A link named directly as a selection is read through to its target, while its entries keep the
// link's path.
TEST_F(ScanTest, ALinkedFolderCanBeSelected) {
  dir.write("real/inside.txt");
  ASSERT_EQ(symlink((dir / "real").c_str(), (share + "/link").c_str()), 0);
  const auto r = scan(std::vector<std::string>{share + "/link"});
  EXPECT_EQ(paths(), (std::set<std::string>{"link", "link/inside.txt"}));
  EXPECT_EQ(r.records, 2);
}

TEST_F(ScanTest, RefusedMergesStopTheScan) {
  tree();
  // A refusal in the first phase gives nothing at all, whatever came before.
  int seen = 0;
  // Only the first merge is refused, yet the result has no records at all.
  refuse = [&](const SubtreeBuilder&) { return ++seen == 1; };
  auto r = scan();
  EXPECT_TRUE(r.aborted);
  EXPECT_EQ(r.records, 0);
  seen = 0;
  // This refuses the builder whose first name is "a", the shared ancestor of a/b, so the scan
  // aborts before any selected folder is kept.
  refuse = [&](const SubtreeBuilder& b) { return b.count() > 0 && std::string_view(b.names.data(), b.nameLen[0]) == "a"; };
  r = scan(std::vector<std::string>{share + "/a/b", share + "/x"});
  EXPECT_TRUE(r.aborted);
  EXPECT_EQ(r.records, 0);
  // A refusal among the workers keeps what was merged before it.
  refuse = [&](const SubtreeBuilder& b) { return std::string_view(b.names.data(), b.nameLen[0]) == "c"; };
  fresh();
  // One worker makes the walk order fixed, so a/b/f1.txt is merged before the refused "c" subtree.
  setenv("VNT_BATCH", "1", 1);
  r = scan();
  unsetenv("VNT_BATCH");
  EXPECT_TRUE(r.aborted);
  EXPECT_EQ(r.records, static_cast<int64_t>(paths().size()));
  EXPECT_TRUE(paths().count("a/b/f1.txt"));
  EXPECT_FALSE(paths().count("a/b/c/deep.txt"));
}

TEST_F(ScanTest, BudgetUnreadableFoldersAndDepth) {
  tree();
  Scanner::networkFolderBudget = 2;
  setenv("VNT_BATCH", "1", 1);
  auto r = scan();
  EXPECT_TRUE(r.limited);
  EXPECT_FALSE(r.aborted);
  // One worker reads a, then x; a/b finds the budget spent.
  EXPECT_EQ(paths(), (std::set<std::string>{"top.txt", "a", "x", "x/f3.txt"}));
  Scanner::networkFolderBudget = Scanner::networkRecordCap;
  unsetenv("VNT_BATCH");

  // A folder that cannot be opened keeps its own entry and is counted.
  Scanner::setNetworkFolderOpenerForTesting([this](const std::string& p) {
    // Returning -1 for the share's x folder makes that one folder fail to open.
    return p == share + "/x" ? -1 : ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  });
  fresh();
  r = scan();
  EXPECT_EQ(r.readErrors, 1);
  EXPECT_FALSE(r.limited);
  EXPECT_TRUE(paths().count("x"));
  EXPECT_FALSE(paths().count("x/f3.txt"));
  Scanner::setNetworkFolderOpenerForTesting(nullptr);

  // 202 nested folders: the one 201 levels below its walk's start is
  // indexed, nothing inside it is.
  std::string rel = "share/d";
  // rel becomes "share/d" plus 201 more "/d", so the deepest folder is 201 levels below share/d.
  // substr(6) drops "share/", and size() - 8 also drops the last "/d", giving its parent, where
  // within.txt sits.
  for (int depth = 1; depth <= 201; ++depth) rel += "/d";
  dir.write(rel + "/beyond.txt");
  dir.write(rel.substr(0, rel.size() - 2) + "/within.txt");
  fresh();
  r = scan(std::vector<std::string>{share + "/d"});
  const auto all = paths();
  EXPECT_TRUE(all.count(rel.substr(6)));
  EXPECT_TRUE(all.count(rel.substr(6, rel.size() - 8) + "/within.txt"));
  EXPECT_FALSE(all.count(rel.substr(6) + "/beyond.txt"));
}

TEST_F(ScanTest, AShareThatStopsAnsweringEndsTheScanWithWhatItHas) {
  tree();
  // The opener blocks on the x folder until the promise is set, so that read hangs like an
  // unresponsive share.
  auto release = std::make_shared<std::promise<void>>();
  auto released = release->get_future().share();
  Scanner::setNetworkFolderOpenerForTesting([this, released](const std::string& p) {
    if (p == share + "/x") released.wait();  // a folder read that does not come back
    return ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  });
  // A 0.5 s stall makes the scan return limited, not aborted, with every folder except x merged.
  Scanner::networkStallSeconds = 0.5;
  const auto r = scan();
  EXPECT_TRUE(r.limited);
  EXPECT_FALSE(r.aborted);
  EXPECT_TRUE(paths().count("a/b/c/deep.txt"));
  EXPECT_FALSE(paths().count("x"));
  const int mergedWhenDone = merges;
  const size_t progressWhenDone = progress.size();
  release->set_value();
  // The pause gives the released worker time to finish; the counts are then read under mu to show
  // it changed nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The abandoned worker merges and reports nothing after the scan returned.
  std::lock_guard lk(mu);
  EXPECT_EQ(merges, mergedWhenDone);
  EXPECT_EQ(progress.size(), progressWhenDone);
}

TEST(NetworkScan, WorkerCountFromTheEnvironment) {
  // Values of 1 or less give 1, a leading "+" is accepted, text that is not wholly a number gives
  // the default of 32, and large values are capped at 256.
  const std::pair<const char*, int> cases[] = {{"0", 1}, {"1", 1}, {"-5", 1}, {"2", 2}, {"+7", 7},
                                               {"abc", 32}, {"", 32}, {"12x", 32}, {"100000", 256}};
  for (const auto& [value, count] : cases) {
    setenv("VNT_BATCH", value, 1);
    EXPECT_EQ(Scanner::networkWorkerCount(), count) << value;
  }
  unsetenv("VNT_BATCH");
  EXPECT_EQ(Scanner::networkWorkerCount(), 32);
}
