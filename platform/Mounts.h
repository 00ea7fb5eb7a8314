#pragma once
// The mount table, read from /proc/self/mountinfo. Reading the table never
// touches a mount point itself: a network mount whose server is gone would
// block any stat, statfs or listing of it forever, so the one listing here
// that may meet such a mount runs on a thread of its own with a time limit.
#include <optional>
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

// Parses the text of a mountinfo file, in file order. Malformed lines (too
// few fields, an escape that is not three octal digits, a mount point that
// is not absolute or holds a NUL byte) are skipped.
std::vector<MountEntry> parse(std::string_view text);

// The current table of this process; empty when it cannot be read.
std::vector<MountEntry> read();

// Undoes the kernel's octal escapes ("\040", "\011", "\012", "\134").
std::string unescape(std::string_view field);

// Pseudo and virtual file systems: never volumes, never entered by a scan.
bool isPseudo(std::string_view fsType);
// File systems whose data lives on another machine.
bool isNetwork(std::string_view fsType);
// The desktop's FUSE mount of connected shares: no volume itself, but each
// folder directly inside it is one connected share.
bool isShareHost(std::string_view fsType);

// The names in a folder without "." and ".."; empty when it cannot be read.
// Blocks for as long as the file system does: on a network mount call it
// only through listNamesWithin.
std::vector<std::string> listNames(const std::string& folder);
// The same on a thread of its own, waiting at most the given time; nothing
// on time-out (the thread is abandoned, never joined).
std::optional<std::vector<std::string>> listNamesWithin(const std::string& folder, double seconds);

}  // namespace Mounts
}  // namespace platform
