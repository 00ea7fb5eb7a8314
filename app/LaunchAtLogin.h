#pragma once
// Starting the application when the user logs in.
//
// Not available yet: the autostart entry is not written, so enabling fails
// (the failure is logged) and the application never starts at login.
#include <string>

namespace LaunchAtLogin {

bool isEnabled();
// True when the application now starts at login.
bool enable();
// True when it no longer starts at login.
bool disable();

}  // namespace LaunchAtLogin
