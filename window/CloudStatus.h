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

// Looks the paths up; the completion, when given, runs later on the main
// thread.
void prefetch(const std::vector<std::string>& paths, std::function<void()> completion);

}  // namespace CloudStatus
