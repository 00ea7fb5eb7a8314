// The index keeps the stored bytes only of names that lowercasing changes;
// every way in (roots, merges, preserved volumes, snapshot files) and every
// copy must still give back each name exactly as it came.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index/Bytes.h"
#include "index/Column.h"
#include "index/FileIndex.h"
#include "indexing/Snapshot.h"
#include "support/TempDir.h"

namespace {

// Runs of all-lowercase and all-changed names longer than a bit word, then a
// mix: the words the index keeps per 64 entries start empty, full and mixed.
std::string nameFor(size_t k) {
  const std::string n = std::to_string(k);
  const size_t run = (k / 70) % 3;
  if (run == 0) return "plain" + n + ".txt";
  if (run == 1) return "Report " + n + ".PDF";
  switch (k % 5) {
    case 0: return "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 " + n;  // Cyrillic capital first
    case 1: return "raw\xFF\xFE" + n;                                       // not UTF-8, nothing to lower
    case 2: return "RAW\xFF" + n;                                           // not UTF-8, upper ASCII
    case 3: return "";
    default: return "x" + n;
  }
}

// Adds count entries after the ones already in want: every tenth a folder the
// next ones go into.
SubtreeBuilder builder(size_t first, size_t count, std::vector<std::string>& want) {
  SubtreeBuilder b;
  int32_t folder = -1;
  for (size_t k = 0; k < count; ++k) {
    const std::string name = nameFor(first + k);
    const bool dir = k % 10 == 0;
    EXPECT_TRUE(b.add(folder, name, dir, 1, 1));
    if (dir) folder = static_cast<int32_t>(k);
    want.push_back(name);
  }
  return b;
}

std::string allNames(const FileIndex& ix, size_t piece) {
  std::string out(ix.nameBytes(), '\0');
  for (size_t at = 0; at < out.size(); at += piece)
    ix.copyNameBytes(at, std::min(out.size(), at + piece), out.data() + at);
  return out;
}

void expectNames(const FileIndex& ix, const std::vector<std::string>& want) {
  ASSERT_EQ(ix.count(), want.size());
  std::string joined;
  for (size_t i = 0; i < want.size(); ++i) {
    const auto e = static_cast<int32_t>(i);
    ASSERT_EQ(ix.rawName(e), want[i]) << i;
    ASSERT_EQ(ix.rawLower(e), Bytes::lowercased(want[i])) << i;
    const int32_t p = ix.parents[i];
    if (!ix.isRoot(e) && p >= 0 && !ix.isRoot(p)) {
      ASSERT_EQ(ix.path(e), ix.path(p) + "/" + want[i]) << i;
    }
    joined += want[i];
  }
  // A cursor from any entry on, reading every entry or skipping some.
  for (size_t start : {size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{65}, want.size() / 2}) {
    for (size_t step : {size_t{1}, size_t{3}, size_t{70}}) {
      if (start >= want.size()) continue;
      FileIndex::NameCursor cursor(ix, start);
      for (size_t k = start; k < want.size(); k += step) ASSERT_EQ(cursor.at(k), want[k]) << start << " " << step << " " << k;
    }
  }
  // The buffer the snapshot file holds, whole and in pieces that cut names.
  for (size_t piece : {size_t{1}, size_t{7}, size_t{1000}, joined.size() + 1}) EXPECT_EQ(allNames(ix, piece), joined);
}

struct HeapLimitGuard {
  size_t saved = column::heapLimitBytes;
  ~HeapLimitGuard() { column::heapLimitBytes = saved; }
};

Volume volumeAt(const std::string& mount, bool available = true) {
  Volume v;
  v.id = v.name = v.mount = mount;
  v.isAvailable = available;
  return v;
}

TEST(CasedNames, EveryWayInGivesNamesBackExactly) {
  for (size_t heapLimit : {column::heapLimitBytes, size_t{0}}) {
    // 0: every column in blocks, so copies share them and appends after a
    // copy must copy a block first.
    HeapLimitGuard guard;
    column::heapLimitBytes = heapLimit;
    SCOPED_TRACE(heapLimit);

    FileIndex ix;
    ASSERT_TRUE(ix.appendVolumeRoots({volumeAt("/"), volumeAt("/media/USB Disk")}));
    std::vector<std::string> want = {"/", "USB Disk"};
    ASSERT_TRUE(ix.merge(builder(0, 150, want), 0, 0));
    ASSERT_TRUE(ix.merge(builder(150, 37, want), 1, 1));

    // A copy keeps its names while the original goes on growing (the last
    // word of bits and offsets is shared when the copy is taken).
    const auto copy = ix.snapshotCopy();
    const std::vector<std::string> wantCopy = want;
    ASSERT_TRUE(ix.merge(builder(187, 300, want), 0, 5));
    ASSERT_TRUE(ix.beginVolumeScan(volumeAt("/media/Camera")));
    want.push_back("Camera");
    expectNames(*copy, wantCopy);
    expectNames(ix, want);

    // An offline volume carried over into a fresh index.
    FileIndex nu;
    ASSERT_TRUE(nu.appendVolumeRoots({volumeAt("/")}));
    nu.volumes.push_back(volumeAt("/media/USB Disk", false));
    ASSERT_TRUE(nu.appendPreservedVolume(ix, 1, 1));
    std::vector<std::string> wantNu = {"/"};
    for (size_t i = 0; i < ix.count(); ++i)
      if (ix.vol[i] == 1) wantNu.push_back(want[i]);
    expectNames(nu, wantNu);

    // Through a snapshot file and back, and the same file again from what
    // was loaded.
    TempDir t;
    Snapshot::save(ix, t / "a.vtr");
    const auto back = Snapshot::load(t / "a.vtr");
    ASSERT_TRUE(back);
    expectNames(*back, want);
    EXPECT_TRUE(back->casedBits == ix.casedBits);
    EXPECT_TRUE(back->casedWordOff == ix.casedWordOff);
    EXPECT_TRUE(back->casedNames == ix.casedNames);
    Snapshot::save(*back, t / "b.vtr");
    EXPECT_EQ(readFile(t / "a.vtr"), readFile(t / "b.vtr"));
  }
}

// A names column of several megabytes is read back in pieces: names that
// cross from one piece into the next come back whole.
TEST(CasedNames, LargeSnapshotComesBackWhole) {
  FileIndex ix;
  ASSERT_TRUE(ix.appendVolumeRoots({volumeAt("/")}));
  std::vector<std::string> want = {"/"};
  SubtreeBuilder b;
  for (size_t k = 0; b.names.size() < (size_t{20} << 20); ++k) {
    want.push_back((k % 3 ? "file-" : "File-") + std::to_string(k) + std::string(k % 40, k % 2 ? 'Q' : 'q'));
    ASSERT_TRUE(b.add(-1, want.back(), false, 0, 0));
  }
  ASSERT_TRUE(ix.merge(b, 0, 0));
  TempDir t;
  Snapshot::save(ix, t / "a.vtr");
  const auto back = Snapshot::load(t / "a.vtr");
  ASSERT_TRUE(back);
  ASSERT_EQ(back->count(), want.size());
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(back->rawName(static_cast<int32_t>(i)), want[i]) << i;
  EXPECT_TRUE(back->casedNames == ix.casedNames);
  Snapshot::save(*back, t / "b.vtr");
  EXPECT_EQ(readFile(t / "a.vtr"), readFile(t / "b.vtr"));
}

}  // namespace
