#pragma once
// Network volumes: the user's choice of folders on each network volume, and
// the incremental scanner that reads one network volume directory by
// directory on worker threads of its own, handing every directory to the
// caller for merging into the live index at once.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/FileIndex.h"

namespace Scanner {

// ---- folder selection, kept in the settings store

inline constexpr const char* networkIndexPathsKey = "networkIndexPaths";

// Trailing "/" removed while the path is at least two bytes long; an empty
// result is "/".
std::string normalizedMountPath(std::string_view path);

// Mount path to chosen folders, read tolerantly (a dictionary of string
// lists, or the same as JSON text or data); empty when absent or unreadable.
// Keys and folders normalised, empty lists left out.
std::map<std::string, std::vector<std::string>> networkIndexPathsFromDefaults();

// The chosen folders strictly below the mount, in stored order; nothing
// means the whole volume.
std::optional<std::vector<std::string>> selectedPaths(const std::string& mount);

// Replaces the mount's choice: folders below the mount only, no folder
// inside another chosen one, sorted. An empty result (or the mount "/")
// clears the mount's entry; the key goes when no mount has an entry.
void setSelectedPaths(const std::vector<std::string>& paths, const std::string& mount);

// The folders below the mount, each once, none inside another, sorted: a
// later folder that holds earlier ones replaces them.
std::vector<std::string> reducedSelection(const std::vector<std::string>& paths, const std::string& mount);

// The path lies strictly below the folder (a test on the folder followed
// by "/"; every path lies below "/").
bool isStrictlyBelow(std::string_view path, std::string_view folder);

// ---- the incremental network scanner

struct NetworkScanResult {
  int64_t records = 0;     // entries merged by this scan
  bool limited = false;    // stopped by its folder budget, time limit or record cap
  bool aborted = false;    // a merge was refused
  int64_t readErrors = 0;  // folders that could not be opened
};

// Attaches the builder's first entry under the global entry `parent` and
// answers the global index that entry received, or a negative value to
// refuse (which stops the scan). Called from several threads at once.
using NetworkMerge = std::function<int32_t(const SubtreeBuilder& builder, int32_t parent)>;
// The running total of merged entries; called with the scan's lock held.
using NetworkProgress = std::function<void(int64_t total)>;

// The record cap of one network volume scan, and its folder budget (the
// same number; tests lower the budget).
inline constexpr int64_t networkRecordCap = 2'000'000;
inline int64_t networkFolderBudget = networkRecordCap;

// Scans the volume (whole, or only the selected folders) below its root entry
// rootGlobal, which the caller has just appended. limitMinutes of 1 or more
// sets a time limit. Blocks until the scan is over.
//
// A network mount can stop answering mid-scan: when no folder has been
// finished for networkStallSeconds while some are being read, the scan ends
// as limited with what it has merged; the stuck threads are abandoned and
// never merge or report afterwards.
NetworkScanResult scanNetworkVolumeIncremental(const Volume& volume, int32_t rootGlobal,
                                               const std::optional<std::vector<std::string>>& selectedPaths,
                                               int64_t limitMinutes, const NetworkMerge& merge,
                                               const NetworkProgress& onProgress = {});

// Worker threads of a network scan: VNT_BATCH (an optional sign accepted),
// 32 when absent or not a number, 1 below 2, at most 256.
int networkWorkerCount();

inline double networkStallSeconds = 120.0;

// Test seam: opens a folder of a network scan for reading (given its path)
// in place of the real open; returns a descriptor or -1. Empty restores the
// real one. Lets a test stand in for a share that stops answering.
void setNetworkFolderOpenerForTesting(std::function<int(const std::string&)> opener);

}  // namespace Scanner
