#pragma once
// The once-a-day install ping. No endpoint is configured by default, and
// without one the ping sends and stores nothing; that is all it does so far.
namespace InstallStats {

// Returns at once; any request runs in the background.
void pingIfNeeded();

}  // namespace InstallStats
