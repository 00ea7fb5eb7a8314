/*
 * Tests the columnar FileIndex end to end. Volume roots are appended first. SubtreeBuilder batches
 * are then merged under a chosen volume and parent entry. Paths, names, flags, kinds, limits,
 * preserved volumes, snapshot copies and dead-entry compaction are checked against worked values.
 * expectConsistent runs after many tests to confirm every per-entry column still has one element
 * per entry and each parent precedes its child. LimitsGuard restores the static FileIndex::limits,
 * so a test that lowers them cannot leak into later tests.
 */
#include "index/FileIndex.h"

#include <gtest/gtest.h>

#include <tuple>

#include "index/QueryFilter.h"

namespace {

// Builds a Volume for a mount. The mount "/" gets the id "boot"; any other mount is its own id.
// The name is the whole mount string, yet the tests below expect a root's raw name to be only the
// mount's last part.
Volume vol(const std::string& mount, bool network = false) {
  Volume v;
  v.id = mount == "/" ? "boot" : mount;
  v.mount = mount;
  v.name = mount;
  v.isNetwork = network;
  return v;
}

// Builds a chain of folders a/b/c... of the given depth in one builder.
SubtreeBuilder chain(int depth, const std::string& leafName = "leaf.txt") {
  SubtreeBuilder b;
  // Folder dN takes builder index N-1 as parent, so d0 gets -1. The leaf then hangs under index
  // depth-2, the last folder. For depth 3 this gives d0(-1), d1(0), leaf(1): depth counts the leaf
  // as well.
  for (int d = 0; d < depth - 1; ++d) b.add(d - 1, "d" + std::to_string(d), true, 0, 0);
  b.add(depth - 2, leafName, false, 10, 100);
  return b;
}

// Copies the static limits on construction and writes them back on destruction, even when an
// assertion ends the test early.
struct LimitsGuard {
  FileIndex::Limits saved = FileIndex::limits;
  ~LimitsGuard() { FileIndex::limits = saved; }
};

// Every per-entry column has count() elements and the byte columns agree.
void expectConsistent(const FileIndex& ix) {
  const size_t n = ix.count();
  EXPECT_EQ(ix.nameOff.size(), n);
  EXPECT_EQ(ix.nameLen.size(), n);
  EXPECT_EQ(ix.flags.size(), n);
  EXPECT_EQ(ix.vol.size(), n);
  EXPECT_EQ(ix.sizes.size(), n);
  EXPECT_EQ(ix.mtimes.size(), n);
  EXPECT_EQ(ix.kinds.size(), n);
  // One cased bit per entry, packed into 64-bit words and rounded up, so 65 entries need 2 words.
  EXPECT_EQ(ix.casedBits.size(), (n + 63) / 64);
  EXPECT_EQ(ix.casedWordOff.size(), ix.casedBits.size());
  for (size_t i = 0; i < n; ++i) {
    // A parent index must be smaller than its child's; the -1 of a root or loose entry also
    // passes.
    EXPECT_LT(ix.parents[i], static_cast<int32_t>(i));
    if (i) {
      // Name bytes are appended in entry order, so offsets never decrease.
      EXPECT_GE(ix.nameOff[i], ix.nameOff[i - 1]);
    }
    EXPECT_LT(ix.vol[i], ix.volumes.size());
  }
}

}  // namespace

TEST(FileIndex, PathsFromRootsAndChains) {
  FileIndex ix;
  // Roots take entries 0 and 1 in the order given.
  ASSERT_TRUE(ix.appendVolumeRoots({vol("/"), vol("/media/Data")}));
  EXPECT_EQ(ix.rootIndices, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(ix.rawName(0), "/");
  EXPECT_EQ(ix.rawName(1), "Data");
  SubtreeBuilder b;
  b.add(-1, "Users", true, 0, 0);
  b.add(0, "a.txt", false, 5, 7);
  // Merging the same builder twice appends a second copy, giving entries 2 and 3 under the boot
  // root and 4 and 5 under Data.
  ASSERT_TRUE(ix.merge(b, 0, 0));
  ASSERT_TRUE(ix.merge(b, 1, 1));
  // Any negative index yields an empty path.
  EXPECT_EQ(ix.path(-1), "");
  EXPECT_EQ(ix.path(-7), "");
  EXPECT_EQ(ix.path(0), "/");
  EXPECT_EQ(ix.path(1), "/media/Data");
  EXPECT_EQ(ix.path(2), "/Users");  // no double slash under the boot volume
  EXPECT_EQ(ix.path(3), "/Users/a.txt");
  EXPECT_EQ(ix.path(5), "/media/Data/Users/a.txt");

  // A chain that ends in parent -1 without a root is relative.
  SubtreeBuilder loose;
  loose.add(-1, "Docs", true, 0, 0);
  loose.add(0, "a.txt", false, 0, 0);
  // With no parent given, the first entry keeps -1, so the path carries neither mount nor leading
  // slash.
  ASSERT_TRUE(ix.merge(loose, 0, std::nullopt));
  EXPECT_EQ(ix.path(static_cast<int32_t>(ix.count()) - 1), "Docs/a.txt");
  expectConsistent(ix);
}

// The path walk holds at most 512 entries, root included. chain(511) is 511 names plus the root
// and still gets the mount; chain(512) is one more, so the root is dropped.
TEST(FileIndex, PathKeepsMountForUpTo511Names) {
  FileIndex ix;
  ix.appendVolumeRoots({vol("/media/V")});
  ASSERT_TRUE(ix.merge(chain(511), 0, 0));
  const std::string p511 = ix.path(static_cast<int32_t>(ix.count()) - 1);
  EXPECT_EQ(p511.rfind("/media/V/d0/d1/", 0), 0u);
  EXPECT_EQ(p511.substr(p511.size() - 9), "/leaf.txt");

  FileIndex iy;
  iy.appendVolumeRoots({vol("/media/V")});
  ASSERT_TRUE(iy.merge(chain(512), 0, 0));
  const std::string p512 = iy.path(static_cast<int32_t>(iy.count()) - 1);
  EXPECT_EQ(p512.rfind("d0/d1/", 0), 0u);  // 512 names: no mount, no leading slash
  EXPECT_EQ(p512.substr(p512.size() - 9), "/leaf.txt");
  FileIndex iz;
  iz.appendVolumeRoots({vol("/media/V")});
  ASSERT_TRUE(iz.merge(chain(600), 0, 0));
  const std::string p600 = iz.path(static_cast<int32_t>(iz.count()) - 1);
  // chain(600) holds d0..d598 plus the leaf. Keeping the 512 entries nearest the leaf drops
  // d0..d87, so the path starts at d88.
  EXPECT_EQ(p600.rfind("d88/d89/", 0), 0u);  // its 512 lowest names
}

TEST(FileIndex, NamesFlagsExtensionsAndKinds) {
  FileIndex ix;
  ix.appendVolumeRoots({vol("/")});
  SubtreeBuilder b;
  // A leading dot marks a name hidden and leaves it with no extension. The extension is the
  // lowercased part after the last dot. A folder's kind is folder whatever its extension. The
  // ".zip" row shows the kind does not come from fileExtension alone.
  struct Case {
    std::string name;
    bool dir;
    bool hidden;
    const char* ext;
    FileKind kind;
  } cases[] = {
      {".profile", false, true, "", FileKind::other},
      {".zip", false, true, "", FileKind::archive},
      {"archive.TAR.GZ", false, false, "gz", FileKind::archive},
      {"name.", false, false, "", FileKind::other},
      {"photos.jpg", true, false, "jpg", FileKind::folder},
      {"Report.PDF", false, false, "pdf", FileKind::pdf},
      {"noext", false, false, "", FileKind::other},
      {"ФОТО.JPG", false, false, "jpg", FileKind::image},
  };
  for (const auto& c : cases) b.add(-1, c.name, c.dir, 0, 0);
  // The sixth argument marks this entry hidden even though its name has no leading dot.
  b.add(-1, "shown", false, 0, 0, /*hidden=*/true);
  ASSERT_TRUE(ix.merge(b, 0, 0));
  for (size_t k = 0; k < std::size(cases); ++k) {
    const auto i = static_cast<int32_t>(k + 1);
    EXPECT_EQ(ix.isHidden(i), cases[k].hidden) << cases[k].name;
    EXPECT_EQ(ix.fileExtension(i), cases[k].ext) << cases[k].name;
    EXPECT_EQ(ix.kind(i), cases[k].kind) << cases[k].name;
    EXPECT_EQ(ix.isDir(i), cases[k].dir);
  }
  EXPECT_TRUE(ix.isHidden(static_cast<int32_t>(ix.count()) - 1));
  EXPECT_FALSE(ix.isHidden(0));
  // Index 8 is the last case; lowercasing covers Cyrillic as well.
  EXPECT_EQ(ix.rawLower(8), "фото.jpg");
}

TEST(FileIndex, InvalidUtf8AndHugeNames) {
  FileIndex ix;
  ix.appendVolumeRoots({vol("/")});
  SubtreeBuilder b;
  // The literal is split in two because a hex escape would otherwise swallow the following b.
  const std::string bad = "a\xFF" "b";
  const std::string huge(70000, 'x');
  b.add(-1, bad, false, 0, 0);
  b.add(-1, huge, false, 0, 0);
  b.add(-1, "next", false, 0, 0);
  ASSERT_TRUE(ix.merge(b, 0, 0));
  EXPECT_EQ(ix.rawName(1), bad);
  // name() shows the invalid byte as U+FFFD, while rawName and path keep the original bytes.
  EXPECT_EQ(ix.name(1), "a\uFFFDb");
  EXPECT_EQ(ix.path(1), "/" + bad);  // raw bytes: the file system's name
  EXPECT_EQ(ix.displayPath(1), "/a\uFFFDb");
  // nameLen stops at 65535, yet all 70000 bytes are stored, as the next entry's offset shows.
  EXPECT_EQ(ix.nameLen[2], 65535);
  EXPECT_EQ(ix.nameOff[3], ix.nameOff[2] + 70000);
  // "/" (1) + "a\xFFb" (3) + 70000 + "next" (4).
  EXPECT_EQ(ix.nameBytes(), 1 + 3 + 70000 + 4u);
  expectConsistent(ix);
}

TEST(FileIndex, MergeParentsAndEmptyBuilder) {
  FileIndex ix;
  ix.appendVolumeRoots({vol("/")});
  SubtreeBuilder filler;
  for (int k = 0; k < 17; ++k) filler.add(-1, "f" + std::to_string(k), true, 0, 0);
  ASSERT_TRUE(ix.merge(filler, 0, 0));  // entries 1..17
  const size_t before = ix.count();
  // An empty builder succeeds and changes nothing, even with a parent given.
  ASSERT_TRUE(ix.merge(SubtreeBuilder{}, 0, 3));
  EXPECT_EQ(ix.count(), before);

  SubtreeBuilder b;
  b.add(-1, "first", true, 0, 0);
  b.add(0, "x", true, 0, 0);
  b.add(-1, "orphan", false, 0, 0);
  b.add(1, "deep", false, 0, 0);
  // Base is 18 here. f16 is entry 17; it kept parent -1 because only f0 took the given parent 0,
  // so paths through it start at "f16".
  const auto base = static_cast<int32_t>(ix.count());
  ASSERT_TRUE(ix.merge(b, 0, 17));
  EXPECT_EQ(ix.parents[base], 17);
  EXPECT_EQ(ix.parents[base + 1], base);
  EXPECT_EQ(ix.parents[base + 2], -1);  // only the first entry takes the given parent
  EXPECT_EQ(ix.parents[base + 3], base + 1);
  EXPECT_EQ(ix.vol[base + 3], 0);
  EXPECT_EQ(ix.path(base + 3), "f16/first/x/deep");  // f16 itself took parent -1
  expectConsistent(ix);
}

TEST(FileIndex, BeginVolumeScanReusesOrAppends) {
  FileIndex ix;
  ix.appendVolumeRoots({vol("/"), vol("/media/A")});
  SubtreeBuilder b;
  b.add(-1, "x", false, 0, 0);
  // Entry 2 hangs under root 1 and entry 3 under root 0.
  ix.merge(b, 1, 1);
  ix.merge(b, 0, 0);
  // Rescanning a known mount reuses its volume index 1. It marks the old root and everything below
  // it dead, leaves other volumes' entries alive, and appends a fresh root at the end.
  const auto again = ix.beginVolumeScan(vol("/media/A"));
  ASSERT_EQ(again, 1);
  EXPECT_TRUE(ix.isDead(1));  // old root
  EXPECT_TRUE(ix.isDead(2));
  EXPECT_FALSE(ix.isDead(3));
  EXPECT_EQ(ix.rootIndices[1], 4);
  EXPECT_TRUE(ix.isRoot(4));
  EXPECT_EQ(ix.path(4), "/media/A");

  FileIndex iy;
  const auto k = iy.beginVolumeScan(vol("/mnt/net", true));
  ASSERT_EQ(k, 0);
  EXPECT_EQ(iy.rootIndices, std::vector<int32_t>{0});
  iy.volumes.push_back(vol("/x"));
  iy.volumes.push_back(vol("/y"));
  // Volumes pushed directly have no roots. The new volume gets index 3, its root becomes entry 1,
  // and the volumes in between are padded with -1 in rootIndices.
  const auto k3 = iy.beginVolumeScan(vol("/mnt/other", true));
  ASSERT_EQ(k3, 3);
  EXPECT_EQ(iy.rootIndices, (std::vector<int32_t>{0, -1, -1, 1}));
  expectConsistent(iy);
}

TEST(FileIndex, AppendPreservedVolumeCopiesEntries) {
  FileIndex old;
  old.appendVolumeRoots({vol("/"), vol("/media/Off")});
  SubtreeBuilder b;
  b.add(-1, "dir", true, 0, 0);
  b.add(0, "dead.txt", false, 3, 4);
  b.add(0, "live.txt", false, 5, 6);
  // Builder entries land at 2 (dir), 3 (dead.txt) and 4 (live.txt); entry 3 is marked dead below.
  old.merge(b, 1, 1);
  old.flags.set(3, old.flags[3] | FileIndex::flagDead);
  SubtreeBuilder stray;
  stray.add(-1, "stray", false, 1, 1);
  old.merge(stray, 1, std::nullopt);  // parent outside: hangs under the new root
  old.sizes.set(1, 99);

  FileIndex nu;
  nu.appendVolumeRoots({vol("/")});
  Volume off = vol("/media/Off");
  off.isAvailable = false;
  nu.volumes.push_back(off);
  // Copies volume 1's root and its entries from old into nu at root 1. The dead flag carries over,
  // the root's size does not (99 becomes 0), and entries reach the offline state through their
  // volume.
  ASSERT_TRUE(nu.appendPreservedVolume(old, 1, 1));
  EXPECT_EQ(nu.rootIndices, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(nu.flags[1], 5);
  EXPECT_EQ(nu.sizes[1], 0);
  EXPECT_EQ(nu.path(3), "/media/Off/dir/dead.txt");
  EXPECT_TRUE(nu.isDead(3));
  EXPECT_EQ(nu.sizes[4], 5);
  EXPECT_EQ(nu.parents[5], 1);
  EXPECT_EQ(nu.path(5), "/media/Off/stray");
  EXPECT_TRUE(nu.isOffline(5));
  EXPECT_EQ(nu.offlineVolumes(), std::vector<int>{1});
  expectConsistent(nu);
}

TEST(FileIndex, LimitsRefuseCleanly) {
  LimitsGuard guard;
  // A 257th volume.
  std::vector<Volume> many;
  for (int k = 0; k < 257; ++k) many.push_back(vol("/m/" + std::to_string(k)));
  FileIndex ix;
  // 257 volumes are refused as a whole, so nothing is appended; 256 fit.
  EXPECT_FALSE(ix.appendVolumeRoots(many));
  EXPECT_EQ(ix.count(), 0u);
  many.pop_back();
  ASSERT_TRUE(ix.appendVolumeRoots(many));
  // With 256 volumes, a new mount is refused and the volume list does not grow.
  EXPECT_FALSE(ix.beginVolumeScan(vol("/m/new")));
  EXPECT_EQ(ix.volumes.size(), 256u);
  EXPECT_EQ(ix.beginVolumeScan(vol("/m/5")), 5);  // a known mount still works

  // Name bytes reaching the limit: nothing half-appended.
  FileIndex iy;
  iy.appendVolumeRoots({vol("/")});
  FileIndex::limits.maxNameBytes = 100;
  SubtreeBuilder b;
  ASSERT_TRUE(b.add(-1, std::string(60, 'a'), false, 0, 0));
  ASSERT_TRUE(iy.merge(b, 0, 0));
  const size_t n = iy.count(), bytes = iy.nameBytes();
  // 1 byte for "/" plus 60 makes 61; another 60 would reach 121, above 100. The merge is refused
  // with count and bytes unchanged.
  EXPECT_FALSE(iy.merge(b, 0, 0));
  EXPECT_EQ(iy.count(), n);
  EXPECT_EQ(iy.nameBytes(), bytes);
  // The builder checks the same limit against its own bytes: 60 + 50 = 110 > 100.
  EXPECT_FALSE(b.add(0, std::string(50, 'b'), false, 0, 0));
  EXPECT_EQ(b.count(), 1u);

  // Too many entries.
  FileIndex::limits = FileIndex::defaultLimits;
  FileIndex::limits.maxEntries = 3;
  SubtreeBuilder two;
  two.add(-1, "a", false, 0, 0);
  two.add(-1, "b", false, 0, 0);
  EXPECT_TRUE(iy.merge(SubtreeBuilder{}, 0, 0));
  // Two entries plus the two present would make 4, above maxEntries 3.
  EXPECT_FALSE(iy.merge(two, 0, 0));
  EXPECT_EQ(iy.count(), n);
  expectConsistent(iy);

  // Bad arguments: no such volume, a parent that does not exist yet, a
  // builder parent that comes later.
  FileIndex::limits = FileIndex::defaultLimits;
  // The arguments are a volume index that does not exist, a parent beyond count, and a builder
  // parent that is not yet added.
  EXPECT_FALSE(iy.merge(two, 9, 0));
  EXPECT_FALSE(iy.merge(two, 0, 1000));
  EXPECT_FALSE(SubtreeBuilder{}.add(0, "x", false, 0, 0));
  FileIndex nu;
  EXPECT_FALSE(nu.appendPreservedVolume(iy, 3, 0));
}

TEST(FileIndex, ReserveLikeAndSnapshotCopyAreIndependent) {
  FileIndex empty, ix;
  ix.reserveLike(empty);
  EXPECT_EQ(ix.parents.capacity(), 0u);
  ix.appendVolumeRoots({vol("/")});
  SubtreeBuilder b;
  b.add(-1, "file", false, 1, 1);
  ix.merge(b, 0, 0);
  FileIndex sized;
  // Reserves at least the source's entry count, and lowers capacity with about a tenth extra,
  // while staying empty.
  sized.reserveLike(ix);
  EXPECT_GE(sized.parents.capacity(), 2u);
  EXPECT_GE(sized.lowers.capacity(), ix.lowers.size() + ix.lowers.size() / 10);
  EXPECT_EQ(sized.count(), 0u);

  // The snapshot is independent: later flag changes and merges on ix do not reach it.
  auto copy = ix.snapshotCopy();
  ix.flags.set(1, FileIndex::flagDead);
  ix.merge(b, 0, 0);
  EXPECT_EQ(copy->count(), 2u);
  EXPECT_FALSE(copy->isDead(1));
  EXPECT_TRUE(ix.isDead(1));
  EXPECT_EQ(ix.count(), 3u);
}

// Each of the four combinations of isAvailable and isNetwork has its own title.
TEST(Volume, KindTitles) {
  Volume v;
  EXPECT_EQ(v.kindTitle(), "диск");
  v.isAvailable = false;
  EXPECT_EQ(v.kindTitle(), "не подключён");
  v.isNetwork = true;
  EXPECT_EQ(v.kindTitle(), "не подключена");
  v.isAvailable = true;
  EXPECT_EQ(v.kindTitle(), "сетевая папка");
}

TEST(FileIndex, WithoutDeadKeepsEveryLiveEntryAndEveryAnswer) {
  FileIndex old;
  old.appendVolumeRoots({vol("/"), vol("/media/Disk")});
  SubtreeBuilder b;
  b.add(-1, "Проекты", true, 0, 10);                    // 0
  b.add(0, "gone", true, 0, 11);                        // 1: dead, a live file below
  b.add(1, "Kept.TXT", false, 7, 12, false, 4242);      // 2
  b.add(0, "empty", true, 0, 13);                       // 3: dead, all below dead
  b.add(3, "x.txt", false, 1, 14);                      // 4: dead
  for (int k = 0; k < 150; ++k)                         // names with and without capitals, across words of 64
    b.add(0, (k % 3 ? "file" : "Отчёт") + std::to_string(k) + (k % 2 ? ".txt" : ".PDF"), false, k, 20 + k, k % 5 == 0,
          1000 + static_cast<uint64_t>(k));
  old.merge(b, 0, 0);
  SubtreeBuilder other;
  other.add(-1, "Music", true, 0, 1);
  other.add(0, "song.mp3", false, 3, 2);
  old.merge(other, 1, 1);
  auto kill = [&](size_t i) { old.flags.set(i, old.flags[i] | FileIndex::flagDead); };
  // Roots take 0 and 1, so Проекты is 2, gone 3, Kept 4, empty 5, x.txt 6 and the files 7..156.
  // Dead: 3 folder entries, 38 files with k%4==1, 6 more in 61..69 that are not already counted,
  // plus Music and its song, 49 in all.
  const size_t base = 2;  // the builder's first entry
  kill(base + 1);
  kill(base + 3);
  kill(base + 4);
  for (size_t k = 0; k < 150; ++k)
    if (k % 4 == 1 || (k > 60 && k < 70)) kill(base + 5 + k);
  kill(old.count() - 2);  // Music: dead, with its song
  kill(old.count() - 1);

  // Dead entries are dropped except a dead folder still needed as parent of a live entry, which
  // keeps only gone.
  const auto nu = old.withoutDead();
  expectConsistent(*nu);
  EXPECT_EQ(nu->volumes, old.volumes);
  EXPECT_EQ(nu->rootIndices, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(nu->deadCount(), 1u);  // the dead folder that still holds a live file
  EXPECT_EQ(old.deadCount(), 49u);
  // Every live entry, in order, with all it carries.
  auto lives = [](const FileIndex& ix) {
    std::vector<std::tuple<std::string, std::string, std::string, int64_t, int32_t, uint8_t, uint8_t, uint32_t>> out;
    for (size_t i = 0; i < ix.count(); ++i) {
      const auto e = static_cast<int32_t>(i);
      if (ix.isDead(e)) continue;
      out.emplace_back(ix.path(e), std::string(ix.rawName(e)), std::string(ix.rawLower(e)), ix.sizes[i], ix.mtimes[i],
                       ix.flags[i], ix.kinds[i], ix.inodes[i]);
    }
    return out;
  };
  // Live entries keep their order, path and every column.
  EXPECT_EQ(lives(*nu), lives(old));
  EXPECT_EQ(nu->count(), old.count() - old.deadCount() + 1);
  EXPECT_EQ(nu->path(2 + 2), "/Проекты/gone/Kept.TXT");

  // The same answers, in the same order.
  for (const char* q : {"отчёт", "file1", "kept", "txt", "/^file\\d+\\.txt$/", "*.PDF", "ext:pdf", "song", "Проекты"}) {
    const auto f = QueryFilter::parse(q, 0);
    auto paths = [&](const FileIndex& ix) {
      std::vector<std::string> out;
      for (const auto& h : ix.search(f, 1000))
        if (!ix.isDead(h.idx)) out.push_back(ix.path(h.idx) + "@" + std::to_string(h.score));
      return out;
    };
    // Search hits and scores match, so compaction does not change results.
    EXPECT_EQ(paths(*nu), paths(old)) << q;
  }
}
