#pragma once
// Which volumes are mounted right now and may be indexed: the boot volume
// first, then removable and network mounts, from the mount table.
#include <functional>
#include <string>
#include <vector>

#include "index/FileIndex.h"
#include "platform/Mounts.h"

namespace VolumeScanner {

// The current volumes. Never empty: the boot volume is always first. Reads
// the mount table afresh on every call and never touches a mount point.
std::vector<Volume> discover();

// Lists the folders inside the desktop's share mount (one per connected
// share); empty when it cannot be read in time.
using ShareLister = std::function<std::vector<std::string>(const std::string& hostMount)>;

// The same from a given mount table (tests feed fixtures).
// rootLabel is the boot file system's label, empty when it has none. Without
// a share lister no connected desktop share is listed.
std::vector<Volume> discover(const std::vector<platform::MountEntry>& table, const std::string& rootLabel,
                             const ShareLister& listShares = {});

// The display name of a connected desktop share from its folder name: the
// "share=" value ("smb-share:server=nas,share=photos" gives "photos"), else
// the folder name itself.
std::string shareName(const std::string& folder);

// Mount points that a scan of a volume must not enter: every other
// discovered volume and every pseudo file system mounted anywhere.
std::vector<std::string> foreignMounts(const std::vector<platform::MountEntry>& table,
                                       const std::vector<Volume>& volumes);

// The label of the file system mounted from the device, from
// /dev/disk/by-label; empty when it has none.
std::string labelOf(const std::string& device);
// The label of the boot file system in the table.
std::string rootLabel(const std::vector<platform::MountEntry>& table);

}  // namespace VolumeScanner
