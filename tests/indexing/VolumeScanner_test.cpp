#include "indexing/VolumeScanner.h"

#include <gtest/gtest.h>

#include "platform/Mounts.h"

namespace {

const char* kTable =
    "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
    "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
    "40 28 0:50 / /mnt/usb\\040disk rw shared:5 master:2 - vfat /dev/sdb1 rw\n"
    "41 28 0:51 / /home/u/net rw - nfs4 server:/export rw\n"
    "42 28 0:52 / /media/u/.hidden rw - ext4 /dev/sdc1 rw\n"
    "43 28 0:53 / /home/u/sshfs rw - fuse.sshfs u@host:/ rw\n"
    "44 28 0:54 / /mnt/ntfs rw - fuse.ntfs-3g /dev/sdd1 rw\n"
    "45 28 0:55 / /mnt/Mivol-x rw - ext4 /dev/sde1 rw\n"
    "46 28 0:56 / /run/media/u/Zeta rw - exfat /dev/sdf1 rw\n"
    "47 28 0:57 / /mnt/ram rw - tmpfs tmpfs rw\n"
    "48 28 0:58 / /srv/data rw - ext4 /dev/sdg1 rw\n"
    "49 28 0:59 / /media/a rw - ext4 /dev/sdh rw\n"
    "50 28 0:60 / /media/B rw - ext4 /dev/sdi rw\n"
    "51 28 0:61 / /media/a rw - xfs /dev/sdj rw\n"
    "not a mount line\n"
    "52 28 0:62 / /mnt/tab\\011and\\134slash rw - ext4 /dev/sdk rw";

}  // namespace

TEST(Mounts, ParsesFieldsAndOctalEscapes) {
  const auto t = platform::Mounts::parse(kTable);
  ASSERT_EQ(t.size(), 15u);  // the malformed line is skipped
  EXPECT_EQ(t[2].mountPoint, "/mnt/usb disk");
  EXPECT_EQ(t[2].fsType, "vfat");  // optional fields before "-" are skipped
  EXPECT_EQ(t[2].source, "/dev/sdb1");
  EXPECT_EQ(t[14].mountPoint, "/mnt/tab\tand\\slash");
  EXPECT_EQ(platform::Mounts::unescape("a\\040b\\12c\\"), "a b\\12c\\");
  EXPECT_TRUE(platform::Mounts::isNetwork("fuse.sshfs"));
  EXPECT_FALSE(platform::Mounts::isNetwork("fuse.ntfs-3g"));
  EXPECT_FALSE(platform::Mounts::isNetwork("fuseblk"));
  EXPECT_TRUE(platform::Mounts::isPseudo("cgroup2"));
  EXPECT_FALSE(platform::Mounts::isPseudo("ext4"));
}

TEST(VolumeScanner, DiscoversBootThenRemovableAndNetworkMountsInCodePointOrder) {
  const auto table = platform::Mounts::parse(kTable);
  const auto vols = VolumeScanner::discover(table, "");
  std::vector<std::string> mounts;
  for (const auto& v : vols) mounts.push_back(v.mount);
  EXPECT_EQ(mounts, (std::vector<std::string>{"/", "/home/u/net", "/home/u/sshfs", "/media/B", "/media/a",
                                              "/mnt/ntfs", "/mnt/tab\tand\\slash", "/mnt/usb disk",
                                              "/run/media/u/Zeta"}));
  const Volume& boot = vols[0];
  EXPECT_EQ(boot.id, "boot");
  EXPECT_EQ(boot.name, "Компьютер");
  EXPECT_EQ(boot.fileSystem, "ext4");
  EXPECT_FALSE(boot.isNetwork);
  EXPECT_TRUE(vols[1].isNetwork);
  EXPECT_EQ(vols[1].source, "server:/export");
  EXPECT_EQ(vols[1].name, "net");
  EXPECT_TRUE(vols[2].isNetwork);   // a user-space network file system
  EXPECT_EQ(vols[4].fileSystem, "xfs");  // the later mount over /media/a hides the first
  EXPECT_FALSE(vols[5].isNetwork);  // local FUSE
  EXPECT_EQ(vols[7].id, "/mnt/usb disk");
  EXPECT_EQ(vols[7].name, "usb disk");
  EXPECT_EQ(VolumeScanner::discover(table, "Data")[0].name, "Data");
}

TEST(VolumeScanner, EmptyTableGivesTheBootVolumeAlone) {
  const auto vols = VolumeScanner::discover({}, "");
  ASSERT_EQ(vols.size(), 1u);
  EXPECT_EQ(vols[0].mount, "/");
  EXPECT_TRUE(vols[0].isAvailable);
  EXPECT_FALSE(VolumeScanner::discover().empty());
  EXPECT_EQ(VolumeScanner::discover()[0].id, "boot");
}

TEST(VolumeScanner, ForeignMountsHoldPseudoNetworkAndOtherVolumes) {
  const auto table = platform::Mounts::parse(kTable);
  const auto vols = VolumeScanner::discover(table, "");
  const auto f = VolumeScanner::foreignMounts(table, vols);
  auto has = [&](const std::string& m) { return std::find(f.begin(), f.end(), m) != f.end(); };
  EXPECT_TRUE(has("/proc"));
  EXPECT_TRUE(has("/mnt/ram"));
  EXPECT_TRUE(has("/home/u/net"));
  EXPECT_TRUE(has("/media/u/.hidden"));
  EXPECT_TRUE(has("/mnt/Mivol-x"));
  EXPECT_TRUE(has("/mnt/usb disk"));
  EXPECT_FALSE(has("/"));
  EXPECT_FALSE(has("/srv/data"));  // local disks elsewhere are part of "/"
}
