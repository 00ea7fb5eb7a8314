#pragma once
// What the application may read. Linux keeps no privacy database in front of
// the user's files: full access is granted unless the testing switch
// VNT_FAKE_NOFDA asks the application to behave as if it were not, and a
// folder's access is whether it can be listed right now. Nothing is cached:
// every call probes afresh. Every listing of a volume runs on a thread of its
// own and counts as failed after probeSeconds, because a network mount whose
// server is gone blocks its caller forever; while one probe of a place is
// stuck, later ones answer "not accessible" at once.
//
// There are no privacy panes to open and no application bundle to show on
// Linux, so nothing here opens system settings.
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "index/FileIndex.h"

namespace Permissions {

enum class State { granted, denied, notAsked };

// "Выдано", "Не выдано", "Не запрашивалось". The colour of a state is the
// screen's part: ui/PermissionColor.h.
QString label(State state);

// True while the process environment holds VNT_FAKE_NOFDA (any value).
bool forcedNoAccess();

// The user's desktop, documents and download folders (as the user's folder
// settings name them, so "Рабочий стол" counts), in that order; a setting
// that points at the home folder itself names no folder.
std::vector<std::string> protectedFolders();

// granted or denied, never notAsked.
State fullDiskAccess();
// denied under the switch for the protected folders and any path whose last
// component is Desktop, Documents or Downloads; otherwise notAsked when no
// folder is there, else whether it can be listed.
State folderAccess(const std::string& path);

struct MountedVolume {
  std::string name;  // the mount point's last component
  std::string path;  // the mount point
  bool isNetwork = false;
  bool accessible = false;  // its top folder could be listed in time
};

// The mounted volumes other than "/", sorted by name (bytewise).
std::vector<MountedVolume> mountedVolumes();
std::vector<MountedVolume> networkVolumes();
std::vector<MountedVolume> externalVolumes();

// Lists each protected folder that exists, then every network volume, then
// (from a fresh volume list) every other volume, once; logs how many and
// returns them in that order.
std::vector<std::string> requestFolderPrompts();

// The search window's access banner: none while access is granted.
std::optional<std::string> bannerText();

// Seams: where the volumes come from, how a folder is listed, and the bound.
struct Seams {
  std::function<std::vector<Volume>()> discover;       // default: volume discovery
  std::function<bool(const std::string&)> canList;     // default: open and read the folder
  double probeSeconds = 2.0;
};
Seams& seams();

}  // namespace Permissions
