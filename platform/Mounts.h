#pragma once
// The mount table, read from /proc/self/mountinfo. Nothing here touches a
// mount point itself: a network mount whose server is gone would block any
// stat or statfs of it forever.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct MountEntry {
  std::string mountPoint;  // unescaped ("\040" in the file is a blank)
  std::string fsType;      // e.g. "ext4", "nfs4", "fuse.sshfs"
  std::string source;      // the mounted-from text
  std::string root;        // the mounted folder inside its file system
};

namespace Mounts {

// Parses the text of a mountinfo file, in file order. Malformed lines are
// skipped.
std::vector<MountEntry> parse(std::string_view text);

// The current table of this process; empty when it cannot be read.
std::vector<MountEntry> read();

// Undoes the kernel's octal escapes ("\040", "\011", "\012", "\134").
std::string unescape(std::string_view field);

// Pseudo and virtual file systems: never volumes, never entered by a scan.
bool isPseudo(std::string_view fsType);
// File systems whose data lives on another machine.
bool isNetwork(std::string_view fsType);

}  // namespace Mounts
}  // namespace platform
