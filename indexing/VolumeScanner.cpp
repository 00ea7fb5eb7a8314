#include "indexing/VolumeScanner.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <set>

namespace VolumeScanner {

namespace {

bool atOrBelow(const std::string& p, std::string_view r) {
  return p.size() >= r.size() && p.compare(0, r.size(), r) == 0 && (p.size() == r.size() || p[r.size()] == '/');
}

bool isRemovableArea(const std::string& mp) {
  return atOrBelow(mp, "/media") || atOrBelow(mp, "/run/media") || atOrBelow(mp, "/mnt");
}

std::string lastComponent(const std::string& mount) {
  const size_t slash = mount.find_last_of('/');
  return slash == std::string::npos ? mount : mount.substr(slash + 1);
}

// udev writes unusual bytes of a label as "\xHH".
std::string unescapeLabel(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && isxdigit(static_cast<unsigned char>(s[i + 2])) &&
        isxdigit(static_cast<unsigned char>(s[i + 3]))) {
      out.push_back(static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16)));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The visible mount at each mount point: a later mount over the same point
// hides the earlier one.
std::map<std::string, platform::MountEntry> visibleMounts(const std::vector<platform::MountEntry>& table) {
  std::map<std::string, platform::MountEntry> out;
  for (const auto& e : table) out[e.mountPoint] = e;
  return out;
}

}  // namespace

std::string labelOf(const std::string& device) {
  if (device.empty() || device[0] != '/') return {};
  char real[PATH_MAX];
  if (!realpath(device.c_str(), real)) return {};
  const std::string dev = real;
  DIR* d = opendir("/dev/disk/by-label");
  if (!d) return {};
  std::string found;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    char target[PATH_MAX];
    const std::string link = "/dev/disk/by-label/" + n;
    if (realpath(link.c_str(), target) && dev == target) {
      found = unescapeLabel(n);
      break;
    }
  }
  closedir(d);
  return found;
}

std::vector<Volume> discover(const std::vector<platform::MountEntry>& table, const std::string& rootLabel) {
  std::vector<Volume> out;
  const auto mounts = visibleMounts(table);
  Volume boot;
  boot.id = "boot";
  boot.mount = "/";
  boot.name = rootLabel.empty() ? "Компьютер" : rootLabel;
  if (auto it = mounts.find("/"); it != mounts.end()) boot.fileSystem = it->second.fsType;
  out.push_back(boot);

  // std::map orders by bytes, which for UTF-8 is code-point order.
  for (const auto& [mp, e] : mounts) {
    if (mp == "/") continue;
    const bool network = platform::Mounts::isNetwork(e.fsType);
    if (!network && !isRemovableArea(mp)) continue;
    if (platform::Mounts::isPseudo(e.fsType)) continue;
    const std::string name = lastComponent(mp);
    if (name.empty() || name[0] == '.') continue;
    if (name.rfind("Mivol", 0) == 0 || name.rfind("Dunar", 0) == 0) continue;
    Volume v;
    v.id = mp;
    v.mount = mp;
    v.name = name;
    v.isNetwork = network;
    v.fileSystem = e.fsType;
    v.isAvailable = true;
    v.source = e.source;
    out.push_back(std::move(v));
  }
  return out;
}

std::string rootLabel(const std::vector<platform::MountEntry>& table) {
  std::string label;
  for (const auto& e : table)
    if (e.mountPoint == "/") label = platform::Mounts::isNetwork(e.fsType) ? std::string() : labelOf(e.source);
  return label;
}

std::vector<Volume> discover() {
  const auto table = platform::Mounts::read();
  return discover(table, rootLabel(table));
}

std::vector<std::string> foreignMounts(const std::vector<platform::MountEntry>& table,
                                       const std::vector<Volume>& volumes) {
  std::set<std::string> out;
  for (const auto& v : volumes)
    if (v.mount != "/") out.insert(v.mount);
  // Also mounts that are no volume of ours but must not be read as part of
  // another: pseudo file systems, network shares and removable disks with
  // hidden or reserved names.
  for (const auto& [mp, e] : visibleMounts(table))
    if (mp != "/" && (platform::Mounts::isPseudo(e.fsType) || platform::Mounts::isNetwork(e.fsType) ||
                      isRemovableArea(mp)))
      out.insert(mp);
  return {out.begin(), out.end()};
}

}  // namespace VolumeScanner
