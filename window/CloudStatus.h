#pragma once
// Whether a file's content lives only in a cloud store and is not on this
// computer. Linux has no such placeholders: every answer is "not in the
// cloud", given without touching the disk and without a cache, and the
// result list never shows a cloud mark.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace CloudStatus {

// The known answer for the path: always false.
std::optional<bool> cachedDataless(const std::string& path);

// The answer for the path, looked up if need be: always false.
bool isDataless(const std::string& path);

// Looks the paths up. The completion, when given, runs later on the main
// thread when an answer puts a path in the cloud: its row must be drawn
// again. "Not in the cloud" is what every row shows before any answer, so
// such answers redraw nothing and call nothing; here there are no others.
void prefetch(const std::vector<std::string>& paths, std::function<void()> completion);

}  // namespace CloudStatus
