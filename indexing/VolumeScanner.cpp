#include "indexing/VolumeScanner.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/Queues.h"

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

std::string shareName(const std::string& folder) {
  const size_t colon = folder.find(':');
  if (colon != std::string::npos) {
    size_t pos = colon + 1;
    while (pos <= folder.size()) {
      size_t comma = folder.find(',', pos);
      if (comma == std::string::npos) comma = folder.size();
      const std::string_view item(folder.data() + pos, comma - pos);
      if (item.substr(0, 6) == "share=" && item.size() > 6) {
        // The desktop writes reserved bytes of a value as "%HH".
        std::string out;
        const std::string_view v = item.substr(6);
        for (size_t i = 0; i < v.size(); ++i) {
          if (v[i] == '%' && i + 2 < v.size() && isxdigit(static_cast<unsigned char>(v[i + 1])) &&
              isxdigit(static_cast<unsigned char>(v[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(std::string(v.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
          } else {
            out.push_back(v[i]);
          }
        }
        if (!out.empty()) return out;
      }
      pos = comma + 1;
    }
  }
  return folder;
}

std::vector<Volume> discover(const std::vector<platform::MountEntry>& table, const std::string& rootLabel,
                             const ShareLister& listShares) {
  std::vector<Volume> out;
  const auto mounts = visibleMounts(table);
  Volume boot;
  boot.id = "boot";
  boot.mount = "/";
  boot.name = rootLabel.empty() ? "Компьютер" : rootLabel;
  if (auto it = mounts.find("/"); it != mounts.end()) boot.fileSystem = it->second.fsType;
  out.push_back(boot);

  const auto reserved = [](const std::string& name) {
    return name.empty() || name[0] == '.' || name.rfind("Mivol", 0) == 0 || name.rfind("Dunar", 0) == 0;
  };
  // std::map orders by bytes, which for UTF-8 is code-point order.
  std::map<std::string, Volume> found;
  for (const auto& [mp, e] : mounts) {
    if (mp == "/" || platform::Mounts::isPseudo(e.fsType)) continue;
    if (platform::Mounts::isShareHost(e.fsType)) {
      // Each connected share is a folder directly inside the host mount.
      if (!listShares) continue;
      for (const std::string& folder : listShares(mp)) {
        if (reserved(folder) || folder.find('/') != std::string::npos) continue;
        Volume v;
        v.id = v.mount = mp + "/" + folder;
        v.name = shareName(folder);
        v.isNetwork = true;
        v.fileSystem = e.fsType;
        v.isAvailable = true;
        v.source = folder;
        found.emplace(v.mount, std::move(v));
      }
      continue;
    }
    const bool network = platform::Mounts::isNetwork(e.fsType);
    if (!network && !isRemovableArea(mp)) continue;
    const std::string name = lastComponent(mp);
    if (reserved(name)) continue;
    Volume v;
    v.id = mp;
    v.mount = mp;
    v.name = name;
    v.isNetwork = network;
    v.fileSystem = e.fsType;
    v.isAvailable = true;
    v.source = e.source;
    found[mp] = std::move(v);
  }
  for (auto& [mp, v] : found) out.push_back(std::move(v));
  return out;
}

std::string rootLabel(const std::vector<platform::MountEntry>& table) {
  std::string label;
  for (const auto& e : table)
    if (e.mountPoint == "/") label = platform::Mounts::isNetwork(e.fsType) ? std::string() : labelOf(e.source);
  return label;
}

namespace {

// The share mount answers through a desktop daemon that can hang. A listing
// that does not come back in time counts as no shares, and no second listing
// starts while one is still stuck: the last answer stands in for it.
std::vector<std::string> listSharesWithin(const std::string& host) {
  // Kept for the life of the process: a stuck listing thread may come back
  // at any time, even during exit.
  struct Memory {
    std::mutex mu;
    std::map<std::string, std::vector<std::string>> lastAnswer;
    std::set<std::string> stuck;
  };
  static Memory* memory = new Memory;
  {
    std::lock_guard lk(memory->mu);
    if (memory->stuck.count(host)) return memory->lastAnswer[host];
    memory->stuck.insert(host);
  }
  auto names = std::make_shared<std::vector<std::string>>();
  const bool inTime = platform::runWithTimeout(1.0, [names, host] {
    *names = platform::Mounts::listNames(host);
    std::lock_guard lk(memory->mu);
    memory->stuck.erase(host);
    memory->lastAnswer[host] = *names;
  });
  if (inTime) return *names;
  std::lock_guard lk(memory->mu);
  return memory->lastAnswer[host];
}

}  // namespace

std::vector<Volume> discover() {
  const auto table = platform::Mounts::read();
  return discover(table, rootLabel(table), listSharesWithin);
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
                      platform::Mounts::isShareHost(e.fsType) || isRemovableArea(mp)))
      out.insert(mp);
  return {out.begin(), out.end()};
}

}  // namespace VolumeScanner
