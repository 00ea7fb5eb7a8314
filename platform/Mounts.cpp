#include "platform/Mounts.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace platform::Mounts {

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
    if (fields.size() < 7 || sep + 1 >= fields.size()) continue;
    MountEntry e;
    e.root = unescape(fields[3]);
    e.mountPoint = unescape(fields[4]);
    e.fsType = unescape(fields[sep + 1]);
    e.source = sep + 2 < fields.size() ? unescape(fields[sep + 2]) : std::string();
    if (e.mountPoint.empty() || e.mountPoint[0] != '/' || e.fsType.empty()) continue;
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
      "overlay", "nsfs",       "rpc_pipefs"};
  for (auto k : kinds)
    if (t == k) return true;
  return false;
}

bool isNetwork(std::string_view t) {
  static constexpr std::string_view kinds[] = {"nfs",       "nfs4", "cifs",   "smb3",  "smbfs", "afpfs",
                                               "ceph",      "glusterfs", "9p", "webdav", "davfs"};
  for (auto k : kinds)
    if (t == k) return true;
  if (t.substr(0, 5) == "fuse.") return t != "fuse.ntfs-3g" && t != "fuse.exfat";
  return false;
}

}  // namespace platform::Mounts
