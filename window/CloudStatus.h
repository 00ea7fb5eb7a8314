#pragma once
// Whether a file's content lives only in a cloud store. Linux has no such
// files: every answer is "not in the cloud", given without touching the disk.
#include <functional>
#include <string>
#include <vector>

namespace CloudStatus {

// The cached answer for the path; false when none is known.
bool cachedDataless(const std::string& path);

// Looks the paths up; the completion runs later on the main thread.
void prefetch(const std::vector<std::string>& paths, std::function<void()> completion);

}  // namespace CloudStatus
