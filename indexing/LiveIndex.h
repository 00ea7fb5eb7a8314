#pragma once
// Keeps an index current between full scans: applies batches of changed
// absolute paths, updating entries in place, appending new ones under their
// parent folder and recording what vanished. Nothing is ever removed.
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

// Finds a folder's entry from its path without a string per folder: sorted
// path hashes of every folder at build time, plus the changes since.
class DirMap {
 public:
  void build(const std::shared_ptr<FileIndex>& index);
  // Points a map built over a copy at the index it was copied from; the
  // copy's entries are the index's first entries, so every lookup holds.
  void rebind(const std::shared_ptr<FileIndex>& index) { index_ = index; }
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

  // Builds the directory map; call once before the first apply.
  void buildDirMap();
  // Applies the paths in order. Dropped whole while updates are paused.
  void apply(const std::vector<std::string>& paths);
  // Flagged dead, or its path or one of its folders' paths vanished.
  bool isDead(int32_t i) const;
  // Appends one entry under parent (with parent's volume) and returns it. A
  // folder comes with its existing contents, read as a scan reads them.
  int32_t appendEntry(const std::string& path, int32_t parent, bool isDir);

  const std::shared_ptr<FileIndex>& index() const { return index_; }

  DirMap dirMap;
  std::unordered_map<std::string, int32_t> pathToEntry;
  std::unordered_set<std::string> dead;
  // The entry each vanished folder path had, so that its old contents can be
  // retired if the path comes back with new ones.
  std::unordered_map<std::string, int32_t> deadFolders;

 private:
  struct Batch;
  std::optional<int32_t> parentFor(const std::string& parentPath, Batch& batch);
  int32_t appendInBatch(const std::string& path, int32_t parent, bool isDir, Batch& batch);
  void revive(const std::string& path);
  void killSubtree(int32_t folder);

  std::shared_ptr<FileIndex> index_;
};
