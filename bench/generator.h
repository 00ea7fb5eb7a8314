#pragma once
// A deterministic generator of realistic file trees: mixed Latin and Cyrillic
// names of 5 to 40 bytes with common extensions, about one folder in twelve,
// depth up to 12. Benchmarks and tests use it to fill an index in memory or
// to write the same tree to disk.
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "index/FileIndex.h"
#include "service/IndexController.h"

namespace platform {
class Defaults;
}

namespace gen {

struct Entry {
  int64_t parent = -1;  // generator index of the parent folder; -1: child of the root
  std::string name;
  bool isDir = false;
  int64_t size = 0;
  int32_t mtime = 0;
};

class TreeGenerator {
 public:
  explicit TreeGenerator(uint64_t seed = 42);
  // The next entry; parents always come before their children, and names are
  // unique within a folder.
  const Entry& next();
  int64_t produced() const { return produced_; }

 private:
  std::string makeName(bool isDir);
  std::mt19937_64 rng_;
  Entry cur_;
  int64_t produced_ = 0;
  struct Level {
    int64_t folder;  // generator index, -1 for the root
    std::unordered_set<uint64_t> names;
  };
  std::vector<Level> stack_;
};

// The volume every generated index uses: the boot volume "/".
Volume bootVolume();

// Feeds generated entries into an index through builders and merge, the way
// a scan does. Keeps its own builder between calls.
class IndexFiller {
 public:
  explicit IndexFiller(FileIndex& index, uint8_t volIndex = 0, int32_t rootEntry = 0);
  bool add(const Entry& e);
  bool flush();

 private:
  FileIndex& index_;
  uint8_t vol_;
  int32_t root_;
  SubtreeBuilder b_;
  int64_t bBase_ = 0;  // generator index of the builder's first entry
  int32_t firstParent_ = -1;
};

// A fresh index of the boot volume with n generated entries below its root.
std::shared_ptr<FileIndex> buildIndex(size_t n, uint64_t seed = 42);

// Options for an index service that serves an index handed to it with
// install(): the boot volume only, no scan, its snapshot in folder and its
// settings in store.
IndexController::Options serviceOptions(const std::string& folder, platform::Defaults& store);
// Options for an index service whose one volume is the folder tree (under
// the name given), read by the full scanner, its snapshot at snapshotPath
// and its settings in store.
IndexController::Options scannedTreeOptions(const std::string& tree, const std::string& name,
                                            const std::string& snapshotPath, platform::Defaults& store);

// A random name as the generator makes them: mixed Latin and Cyrillic, 5 to
// 40 bytes, files mostly with a common extension.
std::string randomName(std::mt19937_64& rng, bool isDir);

// Writes the tree of n generated entries under dir (created when missing):
// folders as folders, files as sparse files of their size. Returns the number
// of entries written.
size_t writeTree(const std::string& dir, size_t n, uint64_t seed = 42);

}  // namespace gen
