#include "indexing/Snapshot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "support/FsHelpers.h"
#include "support/TempDir.h"

namespace {

// Every field of the file, free to be made wrong.
struct Raw {
  std::string magic = "VTR1";
  uint32_t version = Snapshot::version;
  struct Vol {
    std::string id, mount, name, fs, source;
    uint8_t net = 0, avail = 1;
  };
  std::vector<Vol> vols{{"boot", "/", "Диск", "ext4", "", 0, 1}};
  std::vector<int32_t> parents{-1, 0, 1};
  std::vector<uint32_t> nameOff{0, 1, 4};
  std::vector<uint16_t> nameLen{1, 3, 4};
  std::vector<uint8_t> flags{5, 1, 0};
  std::vector<uint8_t> vol{0, 0, 0};
  std::vector<int64_t> sizes{0, 0, 7};
  std::vector<int32_t> mtimes{0, 5, 6};
  std::vector<uint8_t> kinds{5, 5, 9};
  std::vector<uint32_t> inodes{0, 12, 13};  // from version 5 on
  std::string names = "/dirFile";
  std::string lowers = "/dirfile";
  std::vector<int32_t> roots{0};
  std::optional<uint32_t> n, volumeCount, rootCount;
  std::optional<uint64_t> namesLength, lowersLength;

  template <class T>
  static void put(std::string& b, const T& v) {
    b.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  template <class T>
  static void putAll(std::string& b, const std::vector<T>& v) {
    for (const T& x : v) put(b, x);
  }
  std::string bytes() const {
    std::string b = magic;
    put(b, version);
    put<uint32_t>(b, volumeCount.value_or(static_cast<uint32_t>(vols.size())));
    for (const auto& v : vols) {
      for (const std::string* s : {&v.id, &v.mount, &v.name, &v.fs, &v.source}) {
        put<uint32_t>(b, static_cast<uint32_t>(s->size()));
        b += *s;
      }
      put(b, v.net);
      put(b, v.avail);
    }
    put<uint32_t>(b, n.value_or(static_cast<uint32_t>(parents.size())));
    putAll(b, parents), putAll(b, nameOff), putAll(b, nameLen), putAll(b, flags);
    putAll(b, vol), putAll(b, sizes), putAll(b, mtimes), putAll(b, kinds);
    if (version >= 5) putAll(b, inodes);
    put<uint64_t>(b, namesLength.value_or(names.size()));
    b += names;
    put<uint64_t>(b, lowersLength.value_or(lowers.size()));
    b += lowers;
    put<uint32_t>(b, rootCount.value_or(static_cast<uint32_t>(roots.size())));
    putAll(b, roots);
    return b;
  }
};

void writeBytes(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

std::shared_ptr<FileIndex> loadBytes(const TempDir& t, const std::string& bytes) {
  writeBytes(t / "f.vtr", bytes);
  return Snapshot::load(t / "f.vtr");
}

std::shared_ptr<FileIndex> sample() {
  auto idx = std::make_shared<FileIndex>();
  Volume a{"boot", "/", "Компьютер", false, "ext4", true, ""};
  Volume b{"/mnt/x", "/mnt/x", "", true, "nfs4", false, "srv:/e"};
  idx->appendVolumeRoots({a, b});
  SubtreeBuilder sb;
  sb.add(-1, "Папка", true, 4096, 100);
  sb.add(0, "файл.TXT", false, 12345678901, 2000000000);
  sb.add(0, std::string("bad\xFF\nname", 9), false, 1, 1);
  idx->merge(sb, 0, 0);
  idx->merge(sb, 1, 1);
  idx->flags.set(3, idx->flags[3] | FileIndex::flagDead);
  return idx;
}

void expectSame(const FileIndex& a, const FileIndex& b) {
  EXPECT_TRUE(a.parents == b.parents);
  EXPECT_TRUE(a.nameOff == b.nameOff);
  EXPECT_TRUE(a.nameLen == b.nameLen);
  EXPECT_TRUE(a.flags == b.flags);
  EXPECT_TRUE(a.vol == b.vol);
  EXPECT_TRUE(a.sizes == b.sizes);
  EXPECT_TRUE(a.mtimes == b.mtimes);
  EXPECT_TRUE(a.kinds == b.kinds);
  EXPECT_TRUE(a.inodes == b.inodes);
  EXPECT_TRUE(a.casedBits == b.casedBits);
  EXPECT_TRUE(a.casedWordOff == b.casedWordOff);
  EXPECT_TRUE(a.casedNames == b.casedNames);
  EXPECT_TRUE(a.lowers == b.lowers);
  EXPECT_EQ(a.volumes, b.volumes);
  EXPECT_EQ(a.rootIndices, b.rootIndices);
}

}  // namespace

TEST(Snapshot, RoundTripKeepsEveryColumnAndIsPrivate) {
  TempDir t;
  auto idx = sample();
  Snapshot::save(*idx, t / "index.vtr");
  auto back = Snapshot::load(t / "index.vtr");
  ASSERT_TRUE(back);
  expectSame(*idx, *back);
  struct stat st{};
  ASSERT_EQ(stat((t / "index.vtr").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  FileIndex empty;
  Snapshot::save(empty, t / "empty.vtr");
  auto e = Snapshot::load(t / "empty.vtr");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->count(), 0u);
  EXPECT_TRUE(e->volumes.empty());

  // Saving over an existing file replaces it, whatever an earlier failed save
  // left behind.
  writeBytes(t / "index.vtr.tmp", "leftover");
  Snapshot::save(empty, t / "index.vtr");
  EXPECT_EQ(Snapshot::load(t / "index.vtr")->count(), 0u);
  EXPECT_NE(access((t / "index.vtr.tmp").c_str(), F_OK), 0);
}

TEST(Snapshot, CopyForSavingIsStableWhileTheSourceChanges) {
  auto idx = sample();
  auto copy = idx->snapshotCopy();
  SubtreeBuilder sb;
  sb.add(-1, "later", false, 1, 1);
  idx->merge(sb, 0, 0);
  idx->flags.set(1, FileIndex::flagDir | FileIndex::flagDead);
  EXPECT_EQ(copy->count(), idx->count() - 1);
  EXPECT_FALSE(copy->isDead(1));
}

TEST(Snapshot, ReaderAcceptsTheEdgesOfEveryLimit) {
  TempDir t;
  ASSERT_TRUE(loadBytes(t, Raw{}.bytes()));
  {
    // Volume strings keep their bytes (a volume mounted at such a path must
    // still match the mount table after a restart); a flag byte 2 is false.
    Raw r;
    r.vols[0].name = "a\xFF";
    r.vols[0].mount = "/mnt/\xC0x";
    r.vols[0].avail = 2;
    r.vols[0].source = std::string(0xFFFFF, 's');
    auto idx = loadBytes(t, r.bytes());
    ASSERT_TRUE(idx);
    EXPECT_EQ(idx->volumes[0].name, "a\xFF");
    EXPECT_EQ(idx->volumes[0].mount, "/mnt/\xC0x");
    EXPECT_FALSE(idx->volumes[0].isAvailable);
    EXPECT_EQ(idx->inodes[2], 13u);
    // The older format still loads: no inodes, strings repaired as it
    // promised UTF-8.
    r.version = 4;
    idx = loadBytes(t, r.bytes());
    ASSERT_TRUE(idx);
    EXPECT_EQ(idx->volumes[0].name, "a\uFFFD");
    EXPECT_EQ(idx->inodes.size(), 3u);
    EXPECT_EQ(idx->inodes[2], 0u);
    EXPECT_EQ(idx->sizes[2], 7);
  }
  {
    Raw r;  // 999 volumes with root -1 each beyond the first
    r.vols.resize(999, Raw::Vol{"v", "/v", "v", "x", "", 0, 1});
    r.roots.resize(999, -1);
    EXPECT_TRUE(loadBytes(t, r.bytes()));
  }
  {
    Raw r;  // the last name ends exactly at the end of the bytes; extra bytes after the end
    EXPECT_TRUE(loadBytes(t, r.bytes() + "trailing"));
  }
}

TEST(Snapshot, ReaderRefusesEveryDamage) {
  TempDir t;
  std::vector<std::pair<const char*, std::function<void(Raw&)>>> cases = {
      {"magic", [](Raw& r) { r.magic = "VTR2"; }},
      {"version 3", [](Raw& r) { r.version = 3; }},
      {"version 6", [](Raw& r) { r.version = 6; }},
      {"1000 volumes", [](Raw& r) { r.vols.resize(1000); r.roots.resize(1000, -1); }},
      {"long volume string", [](Raw& r) { r.vols[0].id = std::string(0x100000, 'x'); }},
      {"n 200M", [](Raw& r) { r.n = 200'000'000; }},
      {"n beyond the file", [](Raw& r) { r.n = 1'000'000; }},
      {"names 4G", [](Raw& r) { r.namesLength = 4'000'000'000ull; }},
      {"lowers 4G", [](Raw& r) { r.lowersLength = 4'000'000'000ull; }},
      {"1000 roots", [](Raw& r) { r.rootCount = 1000; }},
      {"name past names", [](Raw& r) { r.nameLen[2] = 5; }},
      {"name past lowers", [](Raw& r) { r.lowers = "/dirfil"; }},
      {"kind 10", [](Raw& r) { r.kinds[2] = 10; }},
      {"vol = count", [](Raw& r) { r.vol[2] = 1; }},
      {"parent = n", [](Raw& r) { r.parents[2] = 3; }},
      {"parent below -1", [](Raw& r) { r.parents[2] = -2; }},
      {"parent after child", [](Raw& r) { r.parents[1] = 2; }},
      {"parent is itself", [](Raw& r) { r.parents[1] = 1; }},
      {"root = n", [](Raw& r) { r.roots[0] = 3; }},
      {"root below -1", [](Raw& r) { r.roots[0] = -2; }},
      {"root not a root entry", [](Raw& r) { r.roots[0] = 1; }},
      {"root of another volume", [](Raw& r) { r.vols.push_back(r.vols[0]); r.roots = {-1, 0}; }},
      {"fewer roots than volumes", [](Raw& r) { r.roots = {}; }},
      {"name offsets going back", [](Raw& r) { r.nameOff = {0, 4, 1}; r.nameLen = {1, 1, 1}; }},
  };
  for (auto& [what, change] : cases) {
    Raw r;
    change(r);
    EXPECT_FALSE(loadBytes(t, r.bytes())) << what;
  }
  // Cut short anywhere, even inside the last root index.
  const std::string good = Raw{}.bytes();
  for (size_t k = 0; k < good.size(); ++k) EXPECT_FALSE(loadBytes(t, good.substr(0, k))) << k;
  EXPECT_FALSE(Snapshot::load(t / "missing.vtr"));
  EXPECT_FALSE(Snapshot::load(t.path()));  // a folder
}

TEST(Snapshot, RandomCorruptionNeverCrashesAndNeverYieldsABrokenIndex) {
  TempDir t;
  Snapshot::save(*sample(), t / "good.vtr");
  const std::string good = readFile(t / "good.vtr");
  std::mt19937 rng(1234);
  int loaded = 0;
  for (int iter = 0; iter < 3000; ++iter) {
    std::string bad = good;
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < flips; ++k) {
      const size_t at = rng() % bad.size();
      switch (rng() % 3) {
        case 0: bad[at] = static_cast<char>(bad[at] ^ (1 << (rng() % 8))); break;
        case 1: bad[at] = static_cast<char>(rng()); break;
        default: bad[at] = static_cast<char>(0xFF); break;
      }
    }
    if (rng() % 4 == 0) bad.resize(rng() % bad.size());
    auto idx = loadBytes(t, bad);
    if (!idx) continue;
    ++loaded;
    // Whatever loads keeps the invariants the rest of the system relies on.
    for (size_t i = 0; i < idx->count(); ++i) {
      ASSERT_LT(idx->parents[i], static_cast<int32_t>(i));
      ASSERT_LE(idx->nameOff[i] + idx->nameLen[i], idx->nameBytes());
      ASSERT_LT(idx->vol[i], idx->volumes.size());
      (void)idx->path(static_cast<int32_t>(i));
    }
    ASSERT_EQ(idx->rootIndices.size(), idx->volumes.size());
  }
  EXPECT_GT(loaded, 0);  // flips in sizes and times still load
}

namespace {

// A big enough index for columns that leave the heap (over 1 MiB each).
std::shared_ptr<FileIndex> bigIndex(int files) {
  auto idx = std::make_shared<FileIndex>();
  idx->appendVolumeRoots({Volume{"boot", "/", "Компьютер", false, "ext4", true, ""}});
  SubtreeBuilder sb;
  for (int k = 0; k < files; ++k) sb.add(-1, "file-" + std::to_string(k) + ".txt", false, k, k);
  idx->merge(sb, 0, 0);
  return idx;
}

// Saves idx over target expecting the failure of `code` whose text names the
// reason; the old file must be left whole and no temporary file behind.
// Returns 0, or the number of the check that failed (for a child process).
int failedSaveKeepsOld(const FileIndex& idx, const std::string& target, int code, const std::string& reason) {
  const std::string before = readFile(target);
  try {
    Snapshot::save(idx, target);
    return 1;
  } catch (const Snapshot::Error& e) {
    if (e.code() != code) return 2;
    if (std::string(e.what()).find(reason) == std::string::npos) return 3;
  }
  if (access((target + ".tmp").c_str(), F_OK) == 0) return 4;
  if (readFile(target) != before) return 5;
  if (!Snapshot::load(target)) return 6;
  return 0;
}

}  // namespace

TEST(Snapshot, FailedSavesLeaveNoTemporaryFileAndSayWhy) {
  TempDir t;
  const std::string target = t / "index.vtr";
  Snapshot::save(*sample(), target);
  auto idx = bigIndex(20000);

  // The disk is full halfway through the file.
  t.mkdir("disk");
  const int onTinyDisk = fstest::inPrivateTmpfs(
      t / "disk",
      [&] {
        const std::string small = t / "disk/index.vtr";
        Snapshot::save(*sample(), small);
        return failedSaveKeepsOld(*idx, small, 2, "на диске нет свободного места");
      },
      "size=64k");
  if (onTinyDisk >= 0) {
    EXPECT_EQ(onTinyDisk, 0);
  }

  // The same through a write that fails on a file really made at the
  // temporary name.
  Snapshot::setTempOpenerForTesting(
      [](const std::string& tmp) { return open(tmp.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); });
  EXPECT_EQ(failedSaveKeepsOld(*idx, target, 2, "Ошибка записи индекса: "), 0);
  Snapshot::setTempOpenerForTesting([](const std::string&) {
    errno = EACCES;
    return -1;
  });
  EXPECT_EQ(failedSaveKeepsOld(*idx, target, 1, "Не удалось создать файл индекса: нет прав доступа"), 0);
  Snapshot::setTempOpenerForTesting({});

  // A folder in the file's place: refused at once, nothing written beside it.
  t.mkdir("folder.vtr");
  try {
    Snapshot::save(*idx, t / "folder.vtr");
    ADD_FAILURE() << "no error";
  } catch (const Snapshot::Error& e) {
    EXPECT_EQ(e.code(), 3);
    EXPECT_STREQ(e.what(), "Не удалось заменить файл индекса: это папка");
  }
  EXPECT_NE(access((t / "folder.vtr.tmp").c_str(), F_OK), 0);
}

// Under a file-size limit (ulimit -f) a save that would pass it fails like
// any other, and a snapshot bigger than the limit still loads: the process
// is never ended by the limit.
TEST(Snapshot, FileSizeLimitIsAnOrdinaryFailure) {
  TempDir t;
  const std::string target = t / "index.vtr";
  const std::string big = t / "big.vtr";
  Snapshot::save(*sample(), target);
  auto idx = bigIndex(200000);
  Snapshot::save(*idx, big);
  const int status = fstest::inChild([&] {
    const rlimit limit{64 * 1024, 64 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    if (const int r = failedSaveKeepsOld(*idx, target, 2, "файл слишком велик"); r != 0) return r;
    auto back = Snapshot::load(big);
    if (!back || back->count() != idx->count()) return 11;
    auto copy = back->snapshotCopy();
    copy->sizes.set(1, 42);  // a change after a copy
    return back->sizes[1] == idx->sizes[1] ? 0 : 12;
  });
  EXPECT_EQ(status, 0);  // 100 + SIGXFSZ when the limit ended the process
}

TEST(Snapshot, DefaultPath) {
  TempDir t;
  setenv("VNT_INDEX", (t / "custom/x.vtr").c_str(), 1);
  EXPECT_EQ(Snapshot::defaultPath(), t / "custom/x.vtr");
  EXPECT_NE(access((t / "custom").c_str(), F_OK), 0);  // nothing created
  setenv("VNT_INDEX", "", 1);
  EXPECT_EQ(Snapshot::defaultPath(), "");
  unsetenv("VNT_INDEX");

  setenv("XDG_DATA_HOME", (t / "data").c_str(), 1);
  const std::string p = Snapshot::defaultPath();
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(p, t / "data/vantrel/index.vtr");
  struct stat st{};
  ASSERT_EQ(stat((t / "data/vantrel").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}
