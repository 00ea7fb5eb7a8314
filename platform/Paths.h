#pragma once
// Where the application keeps its files, after the freedesktop conventions.
#include <string>

namespace platform {

// $HOME, else the password database's home folder, else "/".
std::string homeDir();

// The freedesktop base folders: $XDG_DATA_HOME and $XDG_CONFIG_HOME when
// they hold an absolute path, else ~/.local/share and ~/.config. Not created.
std::string dataHome();
std::string configHome();

// $XDG_DATA_HOME/vantrel (default ~/.local/share/vantrel), created with mode
// 0700 on every call that finds it missing. Holds the snapshot, the watch
// state and the log.
std::string supportDir();

// $XDG_CONFIG_HOME/vantrel (default ~/.config/vantrel), created 0700.
std::string configDir();

// Creates a folder and its missing parents; new folders get the given mode.
// Returns true when the folder exists afterwards.
bool makeDirs(const std::string& path, unsigned mode);

// The process's file-creation mask, read without changing it (from
// /proc/self/status; where that is missing, set and put back at once).
unsigned fileCreationMask();

}  // namespace platform
