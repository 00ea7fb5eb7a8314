#pragma once
// Handing files to the desktop: opening one with its default application,
// and showing items selected in the file manager. Paths are raw bytes; they
// travel as file URIs percent-encoded from the bytes, so a name that is not
// UTF-8 or holds blanks, quotes or a line feed reaches the other program
// exactly. Nothing here looks at the files themselves, so a vanished file or
// a dead server never holds the caller. Main thread.
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Opens the item with the desktop's default application for it. False when
// the desktop could not be asked (no program that opens files is there).
bool openPath(const std::string& path);

// Asks the file manager (the session bus service org.freedesktop.FileManager1,
// method ShowItems) to show the items selected in their folders. The call
// does not wait for the answer; when there is no session bus, no such
// service or it reports an error, `fallback` runs later on the main thread
// instead. Nothing happens for an empty list.
void showItems(const std::vector<std::string>& paths, std::function<void()> fallback);

}  // namespace platform
