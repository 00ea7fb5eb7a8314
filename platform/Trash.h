#pragma once
// Our own trash after the freedesktop trash specification, on raw bytes.
// An item on the home folder's mount goes to the home trash
// ($XDG_DATA_HOME/Trash); an item elsewhere to the trash at the top of its
// mount: $topdir/.Trash/$uid when $topdir/.Trash is a real sticky folder,
// else $topdir/.Trash-$uid, which must be a real folder of the user (made
// 0700, never a link). Its .trashinfo is created with O_EXCL before the item
// moves, so two trashings never share one; when no usable trash exists the
// item stays where it is.
#include <optional>
#include <string>
#include <string_view>

#include "platform/FileOps.h"

namespace platform {

class Trash {
 public:
  // homeTrash: the home trash folder; empty means $XDG_DATA_HOME/Trash
  // (default ~/.local/share/Trash), looked up on each call.
  explicit Trash(std::string homeTrash = {});

  struct Outcome {
    FsStatus status;
    std::string trashedPath;  // where the item now lies (files/<name>)
  };
  // Moves the item at the absolute path into its trash.
  Outcome moveToTrash(const std::string& path) const;

  // Puts a trashed item back at `original`, only while its .trashinfo still
  // names `original`, and then removes the .trashinfo. EEXIST means the
  // original place is taken; the .trashinfo is kept on every failure.
  FsStatus restore(const std::string& trashedPath, const std::string& original, const Transfer& how = {}) const;

  // The Path value of a .trashinfo: every byte but unreserved ones and "/"
  // percent-encoded; decoding refuses malformed escapes.
  static std::string encodePath(std::string_view path);
  static std::optional<std::string> decodePath(std::string_view value);

 private:
  std::string homeTrash_;
};

}  // namespace platform
