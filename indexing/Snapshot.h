#pragma once
// The snapshot file: the whole index in one columnar binary file, so the next
// start shows results at once. The writer replaces the file in one rename
// after flushing a complete temporary copy; the reader checks every count and
// cross-reference and refuses the whole file on the first fault.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "index/FileIndex.h"

namespace Snapshot {

inline constexpr std::string_view magic{"VTR1", 4};
// 5: an inode column after the kinds, and volume strings kept as raw bytes.
// Files of version 4 still load (no inodes; their strings repaired as that
// format promised UTF-8).
inline constexpr uint32_t version = 5;

// The writer's own errors: domain "Vantrel", codes 1 to 3. A failed flush to
// disk is raised as the platform's error (std::system_error) instead. Both
// carry the system's reason after the description ("Ошибка записи индекса:
// на диске нет свободного места"), so the log says why.
class Error : public std::runtime_error {
 public:
  // err: the errno value behind the failure, 0 when there is none.
  Error(int code, const char* description, int err = 0);
  int code() const { return code_; }
  int err() const { return err_; }
  static constexpr const char* domain = "Vantrel";

 private:
  int code_;
  int err_;
};

// $VNT_INDEX when set (unchanged, even empty; nothing is created), else
// index.vtr in the private support folder, which is created (0700).
std::string defaultPath();

// Writes the index through path + ".tmp" (mode 0600), flushes it to disk and
// renames it over path. Throws Error or std::system_error; on failure the
// file at path is untouched and the temporary file is gone again. A folder at
// path, or a file-size limit (ulimit -f) the file would pass, fails before
// anything is written.
void save(const FileIndex& index, const std::string& path);

// Reads and checks the file; nothing when it is missing, unreadable, short or
// damaged in any way. Never allocates more than the file's size allows.
std::shared_ptr<FileIndex> load(const std::string& path);

// Test seam: opens the temporary file for writing (given its path) in place
// of the real creation; returns a descriptor or -1. Empty restores the real
// one.
void setTempOpenerForTesting(std::function<int(const std::string&)> opener);

}  // namespace Snapshot
