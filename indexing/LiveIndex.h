#pragma once
// Keeps an index current between full scans: applies batches of changed
// absolute paths so that afterwards the live entries at or below each path
// are what the disk holds there. Nothing is ever removed: an entry that no
// longer matches the disk is flagged dead, with everything below it.
//
// A batch says only which paths changed, not how; each path is looked at as
// it stands when the batch is applied. A folder is told apart from another
// folder that took its name by its inode number, so a folder replaced in one
// go (a deploy's "rm -rf site && mv build site") gets its new contents.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "index/FileIndex.h"

// 64-bit FNV-1a over the path's bytes.
uint64_t pathHash(std::string_view path);

// Finds a live folder's entry from its path without a string per folder:
// sorted path hashes of every folder at build time, plus the changes since.
class DirMap {
 public:
  void build(const std::shared_ptr<FileIndex>& index);
  // Points a map built over a copy at the index it was copied from; the
  // copy's entries are the index's first entries, so every lookup holds.
  void rebind(const std::shared_ptr<FileIndex>& index) { index_ = index; }
  // The live (not flagged dead) folder entry with this path.
  std::optional<int32_t> lookup(const std::string& path) const;
  void insert(const std::string& path, int32_t entry);
  void remove(const std::string& path);

  std::vector<uint64_t> hashes;  // ascending
  std::vector<int32_t> values;   // the entry whose path gave hashes[k]
  std::unordered_map<std::string, int32_t> overlay;
  std::unordered_set<std::string> removed;

 private:
  std::weak_ptr<FileIndex> index_;
};

class LiveIndex {
 public:
  explicit LiveIndex(std::shared_ptr<FileIndex> index);

  // A folder read ahead of its batch, off the queue that owns the index:
  // the folder's entry first, then everything below it, and the full path of
  // each folder entry in the builder ("" for files).
  struct Walk {
    SubtreeBuilder entries;
    std::vector<std::string> dirPaths;
  };
  using Walks = std::unordered_map<std::string, Walk>;

  // Builds the directory map; call once before the first apply.
  void buildDirMap();
  // Applies the paths. Dropped whole while updates are paused. Folders that
  // have to be read are taken from `walks` when it holds them (read after
  // the batch's changes), else read here.
  void apply(const std::vector<std::string>& paths, const Walks* walks = nullptr);
  // The folders that applying the paths now would have to read: cheap, on
  // the owning queue.
  std::vector<std::string> foldersToWalk(const std::vector<std::string>& paths);
  // Reads the folders (any thread; touches no index).
  static Walks walkFolders(const std::vector<std::string>& folders);
  // Flagged dead.
  bool isDead(int32_t i) const;
  // Appends one entry under parent (with parent's volume) and returns it,
  // -1 when refused. A folder comes with its existing contents, read as a
  // scan reads them.
  int32_t appendEntry(const std::string& path, int32_t parent, bool isDir);

  const std::shared_ptr<FileIndex>& index() const { return index_; }

  DirMap dirMap;
  // Entries found or appended for paths that batches named: a fast way back
  // to them. An entry here counts only while it is not flagged dead.
  std::unordered_map<std::string, int32_t> pathToEntry;
  // Entries flagged dead by this live index; the owner takes the count.
  int64_t flaggedDead = 0;
  // Existing entries the last batch had to look at by name: the children of
  // its folders that it named, and every child of a folder it compared with
  // the disk.
  size_t childrenLookedAt = 0;

 private:
  struct Batch;
  int32_t resolve(const std::string& path, Batch& b);
  int32_t resolveFolder(const std::string& path, Batch& b);
  bool aliveNow(int32_t e, const Batch& b) const;
  void kill(int32_t e, const std::string& path, Batch& b);
  int32_t ensureParent(const std::string& parentPath, Batch& b, bool& covered);
  int32_t appendNew(const std::string& path, int32_t parent, bool isDir, Batch& b);
  void finish(Batch& b);
  void differingChildren(const std::string& folder, const std::vector<int32_t>& kids, const Batch& b,
                         std::vector<std::string>& out) const;
  int32_t volumeRoot(const std::string& path, std::string* mount) const;

  std::shared_ptr<FileIndex> index_;
};
