#pragma once
// Remembers which files the user opened from the application: the list of
// the most recently opened paths and an open count per path that lifts often
// opened files in the relevance order. Both live in the settings store, so
// they survive restarts; the counts are also kept in memory after their first
// read. Paths are compared as exact bytes, without normalisation.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Defaults;
}

namespace Frecency {

inline constexpr size_t maxRecent = 40;
inline constexpr size_t maxCounts = 2000;

// Records one open of the path: moves it to the front of the recent list and
// counts it.
void registerOpen(const std::string& path);
// Records opens of several paths in this order, as registerOpen for each
// would, with one write of each stored value: opening a thousand selected
// rows costs one settings write, not two thousand.
void registerOpens(const std::vector<std::string>& paths);
// The recent list as stored, most recent first; empty when it is missing or
// malformed. Paths of deleted files stay in it; callers filter them.
std::vector<std::string> recentPaths();
// The lift for a hit with this path: 400 per open, at most 20,000.
int32_t boost(std::string_view path);
// Forgets the recent list and all counts.
void clear();

// Points the operations at another store (nullptr: the shared one) and
// forgets the counts held in memory, so they are read again from that store.
void setStoreForTesting(platform::Defaults* store);

}  // namespace Frecency
