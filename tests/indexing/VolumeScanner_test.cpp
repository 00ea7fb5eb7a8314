/*
 * Mount-table text in the layout of /proc/self/mountinfo goes through platform::Mounts::parse into
 * entries. VolumeScanner::discover turns those entries into an ordered volume list, with the boot
 * volume first. An optional lister callback lets discover ask a share-host mount for the shares it
 * holds. VolumeScanner::foreignMounts takes the same table plus the discovered volumes and returns
 * the mount points that a scan of one volume has to leave out. The Mounts classification helpers
 * (isNetwork, isPseudo, isShareHost) are checked on their own.
 */
#include "indexing/VolumeScanner.h"

#include <gtest/gtest.h>

#include "platform/Mounts.h"

namespace {

// Each line gives id, parent id, device, root, mount point, options, optional fields up to "-",
// then type and source; \040, \011 and \134 are the octal escapes for space, tab and backslash,
// and /media/a is mounted twice so the later mount can shadow the earlier.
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
  // Sixteen lines minus the one that is not a mount line leave 15 entries, so index 14 is the last
  // line of the table.
  ASSERT_EQ(t.size(), 15u);  // the malformed line is skipped
  EXPECT_EQ(t[2].mountPoint, "/mnt/usb disk");
  EXPECT_EQ(t[2].fsType, "vfat");  // optional fields before "-" are skipped
  EXPECT_EQ(t[2].source, "/dev/sdb1");
  EXPECT_EQ(t[14].mountPoint, "/mnt/tab\tand\\slash");
  // Only a full three-digit escape is decoded here: "\12" and a trailing lone backslash stay as
  // literal text.
  EXPECT_EQ(platform::Mounts::unescape("a\\040b\\12c\\"), "a b\\12c\\");
  EXPECT_TRUE(platform::Mounts::isNetwork("fuse.sshfs"));
  EXPECT_FALSE(platform::Mounts::isNetwork("fuse.ntfs-3g"));
  EXPECT_FALSE(platform::Mounts::isNetwork("fuseblk"));
  EXPECT_TRUE(platform::Mounts::isPseudo("cgroup2"));
  EXPECT_FALSE(platform::Mounts::isPseudo("ext4"));
}

TEST(VolumeScanner, DiscoversBootThenRemovableAndNetworkMountsInCodePointOrder) {
  const auto table = platform::Mounts::parse(kTable);
  // The empty second argument keeps the default boot name; the last check shows that passing
  // "Data" replaces it.
  const auto vols = VolumeScanner::discover(table, "");
  std::vector<std::string> mounts;
  for (const auto& v : vols) mounts.push_back(v.mount);
  // After the boot volume "/", mounts are sorted by byte value, so "/media/B" comes before
  // "/media/a" because uppercase letters sort first; /proc, tmpfs, the hidden mount and /srv/data
  // are not volumes.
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
  // A non-boot volume is named after the last component of its mount point.
  EXPECT_EQ(vols[1].name, "net");
  EXPECT_TRUE(vols[2].isNetwork);   // a user-space network file system
  // Only one /media/a survives, and it carries the xfs type of the later table line.
  EXPECT_EQ(vols[4].fileSystem, "xfs");  // the later mount over /media/a hides the first
  EXPECT_FALSE(vols[5].isNetwork);  // local FUSE
  // Apart from the boot volume, whose id is "boot", a volume's id is its unescaped mount point.
  EXPECT_EQ(vols[7].id, "/mnt/usb disk");
  EXPECT_EQ(vols[7].name, "usb disk");
  EXPECT_EQ(VolumeScanner::discover(table, "Data")[0].name, "Data");
}

TEST(VolumeScanner, EmptyTableGivesTheBootVolumeAlone) {
  const auto vols = VolumeScanner::discover({}, "");
  ASSERT_EQ(vols.size(), 1u);
  EXPECT_EQ(vols[0].mount, "/");
  EXPECT_TRUE(vols[0].isAvailable);
  // Called with no arguments, discover reads the live table and still starts with the boot volume.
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
  // Pseudo mounts, tmpfs, other volumes' mount points and mounts left out of the volume list are
  // all foreign, while "/" and local disks that are scanned as part of it are not.
  EXPECT_FALSE(has("/srv/data"));  // local disks elsewhere are part of "/"
}

// Each damaged line is dropped alone, and the parse goes on with the next one.
TEST(Mounts, DamagedLinesAreSkippedNotFatal) {
  const char* table =
      "28 1 254:0 / / rw - ext4 /dev/vda rw\n"
      "30 28 0:1 / /mnt/bad\\04 rw - ext4 /dev/x rw\n"     // escape cut short
      "31 28 0:2 / /mnt/nul\\000x rw - ext4 /dev/x rw\n"   // NUL byte
      "32 28 0:3 / /mnt/odd\\9zz rw - ext4 /dev/x rw\n"    // not octal
      "33 28 0:4 / /mnt/nofs rw -\n"                       // no type
      "34 28 0:5 /\n"                                      // cut off
      "\n"
      "35 28 0:6 / relative rw - ext4 /dev/x rw\n"         // not absolute
      "36 28 0:7 / /mnt/ok rw - ext4\n";                   // no source: still a mount
  const auto t = platform::Mounts::parse(table);
  // Unlike unescape, which left "\12" as literal text, parse refuses a whole line whose escape is
  // cut short, encodes NUL or is not octal.
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].mountPoint, "/");
  EXPECT_EQ(t[1].mountPoint, "/mnt/ok");
  // A line ending right after its type is kept, with an empty source.
  EXPECT_EQ(t[1].source, "");
}

TEST(Mounts, DesktopHelpersAreNoVolumes) {
  for (const char* t : {"fuse.portal", "fuse.lxcfs", "fuse.snapfuse"}) {
    EXPECT_TRUE(platform::Mounts::isPseudo(t)) << t;
    EXPECT_FALSE(platform::Mounts::isNetwork(t)) << t;
  }
  // gvfsd-fuse is a share host whose subfolders become volumes, whereas sshfs is an ordinary
  // network mount.
  EXPECT_TRUE(platform::Mounts::isShareHost("fuse.gvfsd-fuse"));
  EXPECT_FALSE(platform::Mounts::isShareHost("fuse.sshfs"));
}

TEST(VolumeScanner, EachConnectedDesktopShareIsOneNetworkVolume) {
  const auto table = platform::Mounts::parse(
      "28 1 254:0 / / rw - ext4 /dev/vda rw\n"
      "60 28 0:70 / /run/user/1000/doc rw - fuse.portal portal rw\n"
      "61 28 0:71 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
      "62 28 0:72 / /mnt/zz rw - nfs4 nas:/z rw\n");
  std::vector<std::string> asked;
  // The lister records each host it is asked about and returns a fixed set of share folder names,
  // including a hidden one.
  const auto lister = [&](const std::string& host) {
    asked.push_back(host);
    return std::vector<std::string>{"smb-share:server=nas,share=photos", "sftp:host=box,user=me", ".hidden",
                                    "smb-share:server=nas,share=my%20docs", "Mivol-share"};
  };
  const auto vols = VolumeScanner::discover(table, "", lister);
  // Only the share-host mount is listed; the portal mount is pseudo and is never asked.
  EXPECT_EQ(asked, std::vector<std::string>{"/run/user/1000/gvfs"});
  std::vector<std::string> mounts, names;
  for (const auto& v : vols) {
    mounts.push_back(v.mount);
    names.push_back(v.name);
  }
  // Each kept share becomes a volume at host path plus entry name, sorted with the other mounts by
  // byte order, so the sftp entry precedes both smb entries.
  EXPECT_EQ(mounts, (std::vector<std::string>{"/", "/mnt/zz", "/run/user/1000/gvfs/sftp:host=box,user=me",
                                              "/run/user/1000/gvfs/smb-share:server=nas,share=my%20docs",
                                              "/run/user/1000/gvfs/smb-share:server=nas,share=photos"}));
  // A "share=" value is percent-decoded for the name ("my%20docs" gives "my docs"), and an entry
  // without one keeps its whole folder name.
  EXPECT_EQ(names, (std::vector<std::string>{"Компьютер", "zz", "sftp:host=box,user=me", "my docs", "photos"}));
  EXPECT_TRUE(vols[4].isNetwork);
  EXPECT_EQ(vols[4].id, vols[4].mount);
  EXPECT_EQ(vols[4].source, "smb-share:server=nas,share=photos");
  // The share volume's id is its mount, its source is the folder name and its type is that of the
  // host mount.
  EXPECT_EQ(vols[4].fileSystem, "fuse.gvfsd-fuse");
  // Without a lister (the live index's view) no share is listed; the host
  // mount itself is never a volume but stays out of every other scan.
  EXPECT_EQ(VolumeScanner::discover(table, "").size(), 2u);
  const auto foreign = VolumeScanner::foreignMounts(table, vols);
  // Both the share host and the portal mount appear among the foreign mounts even though neither
  // is a volume.
  EXPECT_NE(std::find(foreign.begin(), foreign.end(), "/run/user/1000/gvfs"), foreign.end());
  EXPECT_NE(std::find(foreign.begin(), foreign.end(), "/run/user/1000/doc"), foreign.end());
}
