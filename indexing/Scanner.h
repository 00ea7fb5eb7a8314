#pragma once
// The full scan: builds a new index from the folder trees of all mounted
// local volumes. Each volume is cut into subtree tasks; every worker of the
// pool walks folders and hands the folders it has not reached yet to workers
// that wait, at any depth. The index comes out exactly as one depth-first
// walk per task lays it out, the tasks merged in task order, each as soon as
// it is done, while the workers walk on.
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/FileIndex.h"
#include "indexing/Exclusions.h"

// Seconds since 1970 as the index's 32-bit modification time: 0 for 0 or
// less, 2,147,483,647 for that or more.
int32_t clampMTime(int64_t seconds);

struct ScanStats {
  int64_t entries = 0;  // volume roots included
  int64_t dirs = 0;     // volume roots included
  int64_t files = 0;
  double seconds = 0;
  int64_t tasks = 0;    // a full scan reports 0
};

struct ScanTask {
  std::string path;
  std::string name;        // the folder's last path component
  int32_t parentTask = -1; // task whose folder holds this one; -1: the volume root
};

// A thread-safe allowance of folders for one volume scan, with an optional
// deadline.
class EntryBudget {
 public:
  explicit EntryBudget(int64_t limit, std::optional<double> seconds = std::nullopt);
  // Grants one folder while the limit and the deadline allow; otherwise marks
  // the budget exhausted and refuses.
  bool take();
  bool exhausted() const;
  int64_t used() const;

 private:
  const int64_t limit_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::atomic<int64_t> used_{0};
  std::atomic<bool> exhausted_{false};
};

// Counts folders that failed to open, from many threads.
class ReadErrorCounter {
 public:
  void add();
  int64_t count() const;

 private:
  mutable std::mutex mu_;
  int64_t value_ = 0;
};

namespace Scanner {

using TaskPaths = NameSet;
using OnCount = std::function<void(int64_t)>;

// The volumes of the list that a full scan covers: the local ones the user
// has not switched off ("excludedVolumes").
std::vector<Volume> volumesToScan(const std::vector<Volume>& volumes);

// Scans every discovered local volume into the empty index. Once *cancel
// turns true the scan stops reading and returns soon with what it has.
ScanStats scan(FileIndex& into, int maxTasksPerVolume = 96, const OnCount& onCount = {},
               const std::atomic<bool>* cancel = nullptr);

// Scans the given volumes into the empty index; the scan enters none of
// foreignMounts (other volumes, pseudo file systems).
ScanStats scanVolumes(FileIndex& into, const std::vector<Volume>& volumes, const std::vector<std::string>& foreignMounts,
                      int maxTasksPerVolume = 96, const OnCount& onCount = {},
                      const std::atomic<bool>* cancel = nullptr);

// Scans one volume whose root entry the index already holds; returns the
// number of entries added (the root not counted).
int64_t scanVolume(const Volume& volume, int vi, FileIndex& index, int maxTasksPerVolume = 96,
                   const OnCount& onCount = {}, const std::vector<std::string>& foreignMounts = {},
                   const std::atomic<bool>* cancel = nullptr);

// Lists the folder into the builder, recursively, under the builder entry
// myIndex. Folders in taskPaths are left for their own tasks; folders in
// foreignMounts are never entered. Each folder read costs one unit of the
// budget when one is given; folders that fail to open are counted in errors.
void scanDir(const std::string& path, int32_t myIndex, const TaskPaths& taskPaths, std::string_view home,
             SubtreeBuilder& builder, int depth, EntryBudget* budget, ReadErrorCounter* errors = nullptr,
             const std::vector<std::string>& foreignMounts = {});

// The directory entry is a folder: DT_DIR, or DT_UNKNOWN and lstat says so.
// Symbolic links are never folders.
bool entryIsDir(const dirent& entry, const std::string& path);

// The breadth-first split of a volume's top-level folders into tasks (the
// given list is the start of the result).
std::vector<ScanTask> splitTasks(std::vector<ScanTask> tasks, int maxTasksPerVolume, std::string_view home,
                                 const std::vector<std::string>& foreignMounts = {});

// "excludedVolumes": mount paths of volumes the user left out (missing or
// not an array of strings: none).
std::vector<std::string> excludedVolumes();

// When a worker hands folders it has not reached to other workers: only to
// one that waits for work (the default), at every folder (the most cuts a
// layout can take), or never (one worker walks each task alone).
enum class Sharing { whenIdle, always, never };
inline std::atomic<Sharing> sharing{Sharing::whenIdle};

// Folders deeper than this below a volume's top folders are indexed but not
// read, so no entry lies more than maxEntryDepth names below its volume's
// mount.
constexpr int maxDepth = 200;
constexpr int maxEntryDepth = maxDepth + 2;

}  // namespace Scanner
