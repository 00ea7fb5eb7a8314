#pragma once
// Starting other programs for the user: the application chosen to open a
// file, the code editor, a terminal. Arguments are raw bytes handed to the
// program as they are (no shell ever reads them), so a name with blanks,
// quotes, ";", "$( )", a line feed or invalid UTF-8 reaches the program as
// one exact argument.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The program a name stands for: a name holding a slash is taken as it is,
// a bare name is looked up in the absolute folders of $PATH (relative and
// empty entries are skipped: they would run programs from wherever the
// process stands). Empty when no executable regular file is found.
std::string findProgram(std::string_view name);

// Starts argv[0] (looked up as findProgram does) with the arguments argv[1..],
// detached from this process: its own session (setsid), signal mask and
// dispositions reset, standard input and output on /dev/null, no other
// descriptor inherited, and reaped by a waiting thread when it ends, so it
// never lingers as a zombie. A non-empty workingDir becomes its current
// folder. Returns the empty string when the program was started, otherwise a
// line "<program or folder>: <the system's description of the error>".
//
// It waits until the new process has run its program; with a workingDir it
// also opens that folder first. A folder on a dead network server can block
// there, so call it off the main thread whenever a workingDir is given.
std::string launchDetached(const std::vector<std::string>& argv, const std::string& workingDir = {});

// The terminal to open a folder in: the first of x-terminal-emulator,
// gnome-terminal, konsole, xfce4-terminal and xterm that findProgram finds,
// as a full path; empty when there is none. Start it with the folder as
// workingDir and no arguments.
std::string terminalProgram();

// "code" found on $PATH as a full path, empty when it is not installed. It
// opens a file given as its one argument.
std::string codeEditorProgram();

// The system's description of an errno value, in the process's language.
std::string errorText(int error);

}  // namespace platform
