#pragma once
// The applications that can open a file, for the "open with" menu: the
// desktop entries of the XDG data folders ranked by the mimeapps.list files
// of the user and the system. Everything is read once and read again only
// when one of the applications folders, entry files or mimeapps.list files
// changes (their modification times are compared on each lookup), so a menu
// with hundreds of installed applications opens without delay.
//
// The order for a type T: the default application (the first one a
// mimeapps.list names for T, else for its nearest parent type), then for T
// and each parent type in turn, the applications the mimeapps.list files add
// for it and the entries whose MimeType lists it. Entries are left out when
// a mimeapps.list removes them for that type, when they are Hidden, when
// their TryExec program is missing, and when their Exec line cannot take a
// file safely (DesktopEntry::argvFor). A desktop file ID found in a folder of
// higher precedence hides every entry of that ID below it, so a Hidden copy
// in the user's folder removes a system entry. The implicit parent
// application/octet-stream is not followed: every file has it, and its
// generic tools would crowd out the applications for the real type.
//
// Thread-safe; lookups take a lock. Names may be raw bytes; only the type is
// derived from them, from the name alone (no file is read or examined).
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DesktopEntry.h"

namespace platform {

struct DesktopApp {
  std::string id;     // desktop file ID, e.g. "org.gnome.TextEditor.desktop"
  std::string title;  // the Russian Name when the entry has one, else Name (UTF-8, "&" not doubled)
  DesktopEntry entry;
};
using DesktopAppRef = std::shared_ptr<const DesktopApp>;

class OpenWith {
 public:
  // Where entries and choices are read from, highest precedence first.
  struct Locations {
    std::vector<std::string> applicationDirs;
    std::vector<std::string> mimeappsFiles;
    bool operator==(const Locations&) const = default;
  };
  // From $XDG_DATA_HOME, $XDG_DATA_DIRS, $XDG_CONFIG_HOME, $XDG_CONFIG_DIRS
  // and $XDG_CURRENT_DESKTOP (desktop-specific lists before the general ones),
  // with the standard defaults; relative paths are ignored.
  static Locations locationsFromEnvironment();

  // Follows the environment, looked at again on every lookup.
  OpenWith();
  // Reads only the given places (tests).
  explicit OpenWith(Locations fixed);
  ~OpenWith();
  OpenWith(const OpenWith&) = delete;
  OpenWith& operator=(const OpenWith&) = delete;

  // The MIME type of a file name from its name alone; "inode/directory" for
  // a folder, "application/octet-stream" when nothing matches.
  static std::string mimeTypeFor(std::string_view name, bool isDir);

  // The applications for a type, in the order to offer them (the menu shows
  // the first 12). Each entry stays valid as long as it is held, even after
  // the catalogue is read again.
  std::vector<DesktopAppRef> appsFor(const std::string& mimeType);
  std::vector<DesktopAppRef> appsForFile(std::string_view name, bool isDir) {
    return appsFor(mimeTypeFor(name, isDir));
  }

  // Starts the application with the file at path (absolute, raw bytes),
  // detached. Returns "" or the line to show under "Не удалось открыть".
  static std::string open(const DesktopApp& app, const std::string& path);

  // The menu offers at most this many applications.
  static constexpr size_t menuLimit = 12;

  struct Catalog;

 private:
  std::shared_ptr<const Catalog> current();

  std::mutex mu_;
  std::optional<Locations> fixed_;
  std::shared_ptr<const Catalog> catalog_;
};

}  // namespace platform
