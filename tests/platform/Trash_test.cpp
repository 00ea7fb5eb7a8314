#include "platform/Trash.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/FsHelpers.h"
#include "support/TempDir.h"

namespace {

std::string infoOf(const std::string& trashedPath) {
  const std::string trashDir = platform::parentFolder(platform::parentFolder(trashedPath));
  return trashDir + "/info/" + std::string(platform::lastComponent(trashedPath)) + ".trashinfo";
}

}  // namespace

TEST(Trash, PathEncodingRoundTrip) {
  struct Case {
    std::string raw, encoded;
  } cases[] = {
      {"/home/u/a b.txt", "/home/u/a%20b.txt"},
      {"/x/\xFF\xFE", "/x/%FF%FE"},
      {"/x/Отчёт%", "/x/%D0%9E%D1%82%D1%87%D1%91%D1%82%25"},
      {"rel/~_-.", "rel/~_-."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::Trash::encodePath(c.raw), c.encoded);
    EXPECT_EQ(platform::Trash::decodePath(c.encoded), c.raw);
  }
  for (const char* bad : {"/a%", "/a%4", "/a%zz", "/a%00"}) EXPECT_FALSE(platform::Trash::decodePath(bad)) << bad;
}

TEST(Trash, HomeTrashRoundTripOnRawBytes) {
  TempDir t;
  const platform::Trash bin(t / "data/Trash");
  const std::string odd = "\xFF\xFE отчёт.txt";
  t.write(odd, "payload");
  symlink("nowhere", (t / "dangling").c_str());
  t.write("keep/one", "1");

  for (const std::string& name : {odd, std::string("dangling"), std::string("keep")}) {
    SCOPED_TRACE(name);
    const auto out = bin.moveToTrash(t / name);
    ASSERT_TRUE(out.status.ok()) << out.status.reason();
    EXPECT_EQ(platform::probeName(t / name), ENOENT);
    EXPECT_EQ(out.trashedPath, t / ("data/Trash/files/" + name));
    const std::string info = readFile(infoOf(out.trashedPath));
    EXPECT_NE(info.find("[Trash Info]\nPath=" + platform::Trash::encodePath(t / name) + "\nDeletionDate="),
              std::string::npos)
        << info;
    ASSERT_TRUE(bin.restore(out.trashedPath, t / name).ok());
    EXPECT_EQ(platform::probeName(infoOf(out.trashedPath)), ENOENT);
  }
  EXPECT_EQ(readFile(t / odd), "payload");
  EXPECT_EQ(fstest::readLink(t / "dangling"), "nowhere");
  EXPECT_EQ(readFile(t / "keep/one"), "1");

  // Two items of one name: the second gets another name in the trash.
  const auto first = bin.moveToTrash(t / odd);
  t.write(odd, "second");
  const auto second = bin.moveToTrash(t / odd);
  ASSERT_TRUE(first.status.ok() && second.status.ok());
  EXPECT_NE(first.trashedPath, second.trashedPath);
  EXPECT_EQ(readFile(second.trashedPath), "second");
}

TEST(Trash, RestoreOnlyWhileTheRecordNamesTheOriginal) {
  TempDir t;
  const platform::Trash bin(t / "Trash");
  t.write("a.txt", "mine");
  const auto out = bin.moveToTrash(t / "a.txt");
  ASSERT_TRUE(out.status.ok());
  const std::string info = infoOf(out.trashedPath);

  // The place is taken again: refused, record kept.
  t.write("a.txt", "new");
  EXPECT_EQ(bin.restore(out.trashedPath, t / "a.txt").err, EEXIST);
  EXPECT_EQ(readFile(t / "a.txt"), "new");
  unlink((t / "a.txt").c_str());

  // The record names another place (the slot was reused): refused, kept.
  const std::string text = readFile(info);
  {
    std::string other = text;
    other.replace(other.find("a.txt"), 5, "b.txt");
    t.write("Trash/info/a.txt.trashinfo", other);
  }
  EXPECT_FALSE(bin.restore(out.trashedPath, t / "a.txt").ok());
  EXPECT_EQ(platform::probeName(t / "a.txt"), ENOENT);
  EXPECT_EQ(platform::probeName(info), 0);

  // The item was emptied from the trash: refused, record kept.
  t.write("Trash/info/a.txt.trashinfo", text);
  ASSERT_EQ(rename(out.trashedPath.c_str(), (t / "elsewhere").c_str()), 0);
  const platform::FsStatus gone = bin.restore(out.trashedPath, t / "a.txt");
  EXPECT_FALSE(gone.ok());
  EXPECT_EQ(gone.reason(), "в корзине этого объекта больше нет");
  EXPECT_EQ(platform::probeName(info), 0);
}

// Items on a mount of their own use the trash at the top of that mount.
TEST(Trash, TopFolderTrashOnlyWhereItIsARealFolderOfTheUser) {
  TempDir t;
  t.mkdir("disk");
  t.mkdir("target");
  const std::string disk = t / "disk";
  const std::string uid = std::to_string(geteuid());
  const platform::Trash bin(t / "home/Trash");
  const int r = fstest::inPrivateTmpfs(disk, [&] {
    const std::string own = disk + "/.Trash-" + uid;
    // Made on first use, 0700, Path relative to the top folder.
    mkdir((disk + "/d").c_str(), 0755);
    close(creat((disk + "/d/a b").c_str(), 0644));
    auto out = bin.moveToTrash(disk + "/d/a b");
    if (!out.status.ok() || out.trashedPath != own + "/files/a b") return 10;
    struct stat st{};
    if (lstat(own.c_str(), &st) != 0 || (st.st_mode & 0777) != 0700) return 11;
    if (readFile(own + "/info/a b.trashinfo").find("\nPath=d/a%20b\n") == std::string::npos) return 12;
    if (!bin.restore(out.trashedPath, disk + "/d/a b").ok()) return 13;

    // A planted link in place of .Trash-$uid: refused, nothing moves, the
    // link's target stays untouched.
    platform::removeTree(own);
    symlink((t / "target").c_str(), own.c_str());
    out = bin.moveToTrash(disk + "/d/a b");
    if (out.status.ok() || platform::probeName(disk + "/d/a b") != 0) return 20;
    if (!fstest::names(t / "target").empty()) return 21;
    unlink(own.c_str());

    // An "info" that is a file: one error at once.
    mkdir(own.c_str(), 0700);
    close(creat((own + "/info").c_str(), 0600));
    out = bin.moveToTrash(disk + "/d/a b");
    if (out.status.ok() || platform::probeName(disk + "/d/a b") != 0) return 30;
    if (out.status.reason().find("корзина недоступна") == std::string::npos) return 31;
    platform::removeTree(own);

    // A sticky .Trash shared by the disk's users: $topdir/.Trash/$uid.
    mkdir((disk + "/.Trash").c_str(), 01777);
    chmod((disk + "/.Trash").c_str(), 01777);
    out = bin.moveToTrash(disk + "/d/a b");
    if (!out.status.ok() || out.trashedPath != disk + "/.Trash/" + uid + "/files/a b") return 40;
    if (!bin.restore(out.trashedPath, disk + "/d/a b").ok()) return 41;
    return 0;
  });
  if (r == -1) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(r, 0);
}
