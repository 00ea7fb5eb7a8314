/*
 * Reads /proc/self/mountinfo into mount entries, sorts file-system types into pseudo, network and
 * share-host kinds, and lists folder names either directly or on a timed thread. read gathers the
 * whole file before parse splits each line, finds the "-" separator and unescapes the fields
 * strictly.
 */
#include "platform/Mounts.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

#include "platform/Queues.h"

namespace platform::Mounts {

// Lenient: a backslash not followed by three octal digits, or one whose value is above 0xFF such
// as "\777", is copied as it is; "\040" becomes a blank.
std::string unescape(std::string_view f) {
  const auto isOct = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  out.reserve(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] == '\\' && i + 3 < f.size() && isOct(f[i + 1]) && isOct(f[i + 2]) && isOct(f[i + 3])) {
      const int v = (f[i + 1] - '0') * 64 + (f[i + 2] - '0') * 8 + (f[i + 3] - '0');
      if (v <= 0xFF) {
        out.push_back(static_cast<char>(v));
        i += 3;
        continue;
      }
    }
    out.push_back(f[i]);
  }
  return out;
}

namespace {

// The kernel escapes blanks, tabs, new lines and backslashes as three octal
// digits; anything else after a backslash, or a NUL byte, means the line is
// damaged.
std::optional<std::string> unescapeStrict(std::string_view f) {
  const auto isOct = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  out.reserve(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '\\') {
      out.push_back(f[i]);
      continue;
    }
    // Here a backslash must be followed by three octal digits, so a trailing "\04" or a "\x"
    // rejects the whole field.
    if (f.size() - i < 4 || !isOct(f[i + 1]) || !isOct(f[i + 2]) || !isOct(f[i + 3])) return std::nullopt;
    const int v = (f[i + 1] - '0') * 64 + (f[i + 2] - '0') * 8 + (f[i + 3] - '0');
    // "\000" would put a NUL byte into the name, and three octal digits reach up to 511, which is
    // no byte.
    if (v == 0 || v > 0xFF) return std::nullopt;
    out.push_back(static_cast<char>(v));
    i += 3;
  }
  return out;
}

}  // namespace

std::vector<MountEntry> parse(std::string_view text) {
  std::vector<MountEntry> out;
  size_t pos = 0;
  std::vector<std::string_view> fields;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    const std::string_view line = text.substr(pos, eol - pos);
    pos = eol + 1;
    fields.clear();
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && line[i] == ' ') ++i;
      if (i >= line.size()) break;
      const size_t start = i;
      while (i < line.size() && line[i] != ' ') ++i;
      fields.push_back(line.substr(start, i - start));
    }
    // id parent major:minor root mountpoint options [optional...] - type source superopts
    size_t sep = 6;
    while (sep < fields.size() && fields[sep] != "-") ++sep;
    // Optional fields start at index 6, so the search for "-" begins there. In "36 35 98:0 /mnt1
    // /mnt/parent rw,noatime master:1 - ext3 /dev/root rw" sep is 7, the type is fields[8] and the
    // source is fields[9].
    if (fields.size() < 7 || sep + 1 >= fields.size()) continue;
    auto root = unescapeStrict(fields[3]);
    auto mountPoint = unescapeStrict(fields[4]);
    auto fsType = unescapeStrict(fields[sep + 1]);
    // A line that ends right after the type still yields an entry, with an empty source.
    auto source = sep + 2 < fields.size() ? unescapeStrict(fields[sep + 2]) : std::optional<std::string>("");
    if (!root || !mountPoint || !fsType || !source) continue;
    if (mountPoint->empty() || (*mountPoint)[0] != '/' || fsType->empty()) continue;
    MountEntry e;
    e.root = std::move(*root);
    e.mountPoint = std::move(*mountPoint);
    e.fsType = std::move(*fsType);
    e.source = std::move(*source);
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<MountEntry> read() {
  const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  std::array<char, 65536> buf;
  for (;;) {
    const ssize_t r = ::read(fd, buf.data(), buf.size());
    // An interrupted read is retried; end of file or any other error ends the loop, and whatever
    // text was read so far is parsed.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    text.append(buf.data(), static_cast<size_t>(r));
  }
  ::close(fd);
  return parse(text);
}

bool isPseudo(std::string_view t) {
  static constexpr std::string_view kinds[] = {
      "proc",    "sysfs",      "devtmpfs", "devpts",    "tmpfs",    "ramfs",   "cgroup",
      "cgroup2", "securityfs", "debugfs",  "tracefs",   "configfs", "fusectl", "mqueue",
      "hugetlbfs", "bpf",      "pstore",   "efivarfs",  "binfmt_misc", "autofs", "squashfs",
      "overlay", "nsfs",       "rpc_pipefs",
      // Desktop helpers mounted through FUSE that hold no files of their own.
      "fuse.portal", "fuse.lxcfs", "fuse.snapfuse"};
  for (auto k : kinds)
    if (t == k) return true;
  return false;
}

bool isNetwork(std::string_view t) {
  static constexpr std::string_view kinds[] = {"nfs",       "nfs4", "cifs",   "smb3",  "smbfs", "afpfs",
                                               "ceph",      "glusterfs", "9p", "webdav", "davfs"};
  for (auto k : kinds)
    if (t == k) return true;
  // Any other FUSE type counts as network unless it is one of the two local disk drivers or is
  // listed as pseudo: "fuse.sshfs" is network, "fuse.portal" is not. "fuse.gvfsd-fuse" also passes
  // here.
  if (t.substr(0, 5) == "fuse.") return t != "fuse.ntfs-3g" && t != "fuse.exfat" && !isPseudo(t);
  return false;
}

bool isShareHost(std::string_view t) { return t == "fuse.gvfsd-fuse"; }

std::vector<std::string> listNames(const std::string& folder) {
  std::vector<std::string> out;
  DIR* d = opendir(folder.c_str());
  if (!d) return out;
  // readdir returns null both at the end and on an error, so the names gathered until then are
  // returned.
  while (dirent* e = readdir(d)) {
    const std::string_view n = e->d_name;
    if (n.empty() || n == "." || n == "..") continue;
    out.emplace_back(n);
  }
  closedir(d);
  return out;
}

std::optional<std::vector<std::string>> listNamesWithin(const std::string& folder, double seconds) {
  auto names = std::make_shared<std::vector<std::string>>();
  // The vector is shared and the folder is copied into the task, so a thread left running after a
  // time-out still writes into storage it keeps alive.
  if (!runWithTimeout(seconds, [names, folder] { *names = listNames(folder); })) return std::nullopt;
  return std::move(*names);
}

}  // namespace platform::Mounts
