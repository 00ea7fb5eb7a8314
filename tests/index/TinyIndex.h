#pragma once
// A small hand-made index on the boot volume "/" for search tests: entries
// are added one at a time under a parent of choice (the root by default).
#include <memory>
#include <string>

#include "index/FileIndex.h"

struct TinyIndex {
  std::shared_ptr<FileIndex> ix = std::make_shared<FileIndex>();

  TinyIndex() {
    Volume v;
    v.id = "boot";
    v.mount = "/";
    v.name = "Компьютер";
    ix->appendVolumeRoots({v});
  }
  int32_t add(const std::string& name, int32_t parent = 0, bool isDir = false, int64_t size = 0,
              int32_t mtime = 0, bool hidden = false) {
    SubtreeBuilder b;
    b.add(-1, name, isDir, size, mtime, hidden);
    const auto idx = static_cast<int32_t>(ix->count());
    ix->merge(b, 0, parent);
    return idx;
  }
  int32_t dir(const std::string& name, int32_t parent = 0) { return add(name, parent, true); }
  void kill(int32_t i) { ix->flags.set(static_cast<size_t>(i), ix->flags[static_cast<size_t>(i)] | FileIndex::flagDead); }
};
