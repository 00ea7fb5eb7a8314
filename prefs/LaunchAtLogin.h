#pragma once
// Start at login: an autostart entry for this program at
// $XDG_CONFIG_HOME/autostart/vantrel.desktop, which the desktop session
// starts when the user logs in. The state lives in that file alone; the
// application stores nothing of its own. Main thread.
#include <functional>
#include <optional>
#include <string>

namespace LaunchAtLogin {

// Where the autostart entry lives.
std::string entryPath();

// True when the entry exists and does not carry Hidden=true (the desktop's
// way of switching an entry off).
bool isEnabled();

// Writes the entry atomically, its Exec the running program's absolute
// path. False after logging "не удалось включить автозапуск: " and the
// reason (no program path, a path no Exec line can carry, a failed write).
bool enable();

// Removes the entry. True when start at login is off afterwards (also when
// it was never on); false after logging "не удалось выключить автозапуск: "
// and the reason, and the caller shows the state isEnabled() reports.
bool disable();

// The program the entry starts: /proc/self/exe unless a test names another
// (nothing puts the real one back).
void setProgramForTesting(std::optional<std::string> path);

// Replaces the removal of the entry (tests make it fail; running as root,
// file modes cannot). Returns 0 or an errno value; empty puts unlink back.
void setRemoveForTesting(std::function<int(const std::string& path)> remove);

}  // namespace LaunchAtLogin
