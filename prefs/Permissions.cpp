/*
 * Answers what the application can read by probing folders and mounted volumes on every call, with
 * no cache. Each probe goes through bounded, which hands the look to one shared ProbeGate with the
 * seams' time limit and turns a late or blocked answer into nothing. Callers then read nothing as
 * denied or not accessible. Volume lists come from the seams' discover, with the root mount
 * dropped and the names sorted before each volume is probed.
 */
#include "prefs/Permissions.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "indexing/VolumeScanner.h"
#include "platform/Diary.h"
#include "platform/Paths.h"
#include "platform/ProbeGate.h"

namespace Permissions {

namespace {

bool listFolder(const std::string& path) {
  DIR* d = opendir(path.c_str());
  if (!d) return false;
  // readdir returns null both at the end and on an error, so errno is cleared first and checked
  // afterwards to tell the two apart.
  errno = 0;
  while (readdir(d) != nullptr) {
  }
  const bool ok = errno == 0;
  closedir(d);
  return ok;
}

platform::ProbeGate& gate() {
  static platform::ProbeGate g;
  return g;
}

// Runs a look at a path on a thread of its own within the bound; nothing
// when it did not answer in time (or an earlier look is still stuck).
template <typename T>
std::optional<T> bounded(const std::string& path, std::function<T(const std::string&)> look) {
  // The result is held through a shared pointer that the task also owns, so a look that outlives
  // the bound writes into storage that still exists.
  auto out = std::make_shared<T>();
  const auto outcome = gate().run(path, seams().probeSeconds, [out, look = std::move(look), path] { *out = look(path); });
  if (outcome != platform::ProbeGate::Outcome::done) return std::nullopt;
  return *out;
}

bool listWithinBound(const std::string& path) {
  const auto canList = seams().canList;
  // A listing that did not answer in time counts as not listable.
  return bounded<bool>(path, [canList](const std::string& p) { return canList(p); }).value_or(false);
}

// Keeps a lone "/" intact: "/a//" becomes "/a", and "/" stays "/".
std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string lastComponent(const std::string& path) {
  const std::string p = withoutTrailingSlashes(path);
  const auto slash = p.find_last_of('/');
  // With no slash the whole trimmed path is the component; "/mnt/usb/" gives "usb".
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::vector<MountedVolume> filtered(bool network) {
  auto all = mountedVolumes();
  std::erase_if(all, [network](const MountedVolume& v) { return v.isNetwork != network; });
  return all;
}

}  // namespace

Seams& seams() {
  static Seams s{[] { return VolumeScanner::discover(); }, listFolder, 2.0};
  return s;
}

QString label(State state) {
  switch (state) {
    case State::granted: return QStringLiteral("Выдано");
    case State::denied: return QStringLiteral("Не выдано");
    case State::notAsked: break;
  }
  return QStringLiteral("Не запрашивалось");
}

bool forcedNoAccess() { return std::getenv("VNT_FAKE_NOFDA") != nullptr; }

std::vector<std::string> protectedFolders() {
  const std::string home = withoutTrailingSlashes(platform::homeDir());
  std::vector<std::string> out;
  for (auto where : {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation,
                     QStandardPaths::DownloadLocation}) {
    const std::string path = withoutTrailingSlashes(QFile::encodeName(QStandardPaths::writableLocation(where)).toStdString());
    // An empty location, or one equal to home, is skipped, so home never counts as protected.
    if (!path.empty() && path != home) out.push_back(path);
  }
  return out;
}

State fullDiskAccess() { return forcedNoAccess() ? State::denied : State::granted; }

State folderAccess(const std::string& path) {
  if (forcedNoAccess()) {
    const std::string last = lastComponent(path);
    const auto prot = protectedFolders();
    // The name check catches such folders anywhere, not only the user's own; the list check
    // catches localized names such as "Рабочий стол".
    if (last == "Desktop" || last == "Documents" || last == "Downloads" ||
        std::find(prot.begin(), prot.end(), withoutTrailingSlashes(path)) != prot.end())
      return State::denied;
  }
  // The folder may lie on a mount that no longer answers: even the look at
  // what is there runs within the bound.
  const auto canList = seams().canList;
  const auto answer = bounded<State>(path, [canList](const std::string& p) {
    struct stat st {};
    if (stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return State::notAsked;
    return canList(p) ? State::granted : State::denied;
  });
  // A stat or listing that does not finish in time gives denied, not notAsked.
  return answer.value_or(State::denied);
}

std::vector<MountedVolume> mountedVolumes() {
  std::vector<MountedVolume> out;
  for (const Volume& v : seams().discover()) {
    if (v.mount == "/") continue;
    out.push_back({lastComponent(v.mount), v.mount, v.isNetwork, false});
  }
  std::sort(out.begin(), out.end(), [](const MountedVolume& a, const MountedVolume& b) {
    // Equal names, such as two mounts that both end in "usb", are ordered by their full path.
    return a.name != b.name ? a.name < b.name : a.path < b.path;
  });
  // Probes run after sorting, one volume after another, each within the bound.
  for (MountedVolume& v : out) v.accessible = listWithinBound(v.path);
  return out;
}

std::vector<MountedVolume> networkVolumes() { return filtered(true); }
std::vector<MountedVolume> externalVolumes() { return filtered(false); }

std::vector<std::string> requestFolderPrompts() {
  std::vector<std::string> tried;
  const auto canList = seams().canList;
  for (const std::string& folder : protectedFolders()) {
    const auto there = bounded<bool>(folder, [canList](const std::string& p) {
      struct stat st {};
      if (stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
      canList(p);  // the attempt is what counts, not its outcome
      return true;
    });
    // Only folders that exist and answered in time are recorded.
    if (there.value_or(false)) tried.push_back(folder);
  }
  // Network volumes are tried and recorded whether or not they answered.
  for (const auto& v : mountedVolumes())
    if (v.isNetwork) {
      listWithinBound(v.path);
      tried.push_back(v.path);
    }
  for (const auto& v : mountedVolumes())
    if (!v.isNetwork) {
      listWithinBound(v.path);
      tried.push_back(v.path);
    }
  Diary::log("опрошены папки: " + std::to_string(tried.size()));
  return tried;
}

std::optional<std::string> bannerText() {
  if (fullDiskAccess() == State::granted) return std::nullopt;
  return "Нет полного доступа к диску — часть файлов не находится. Нажмите, чтобы открыть настройки.";
}

}  // namespace Permissions
