#pragma once
// A volume read again while the entries of its last reading stay in the
// index and searchable. The new reading appends its entries beside the old
// ones; as each of its folders is merged, the old entries it takes over
// (the same name and kind of item under the folder's old copy) are flagged
// dead, so a search never shows an item twice and never misses one the
// volume still holds. When the new reading has finished, every old entry it
// did not take over is flagged dead: what it did not see.
//
// Used on the queue that owns the index, from the volume's fresh root to
// the end of its reading; an index that was replaced meanwhile must not be
// handed to it.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "index/FileIndex.h"

class VolumeRenewal {
 public:
  // Starts reading the volume again (FileIndex::beginVolumeScan without
  // flagging the old entries dead); nothing when the index refuses a fresh
  // root. The old root is flagged dead at once: the fresh one replaces it.
  static std::optional<VolumeRenewal> begin(FileIndex& index, const Volume& volume);

  int volumeNumber() const { return vol_; }
  int32_t root() const { return root_; }

  // The builder was merged with its first entry at `first`, under the new
  // entry `parent`: the old entries it takes over are flagged dead.
  void merged(FileIndex& index, const SubtreeBuilder& builder, int32_t first, int32_t parent);
  // The reading has finished: every old entry not taken over is flagged
  // dead.
  void finish(FileIndex& index);

 private:
  VolumeRenewal() = default;
  // The old live entry under oldParent with this name and kind of item.
  int32_t oldChild(const FileIndex& index, int32_t oldParent, std::string_view name, bool isDir) const;
  static uint64_t key(int32_t parent, std::string_view name, bool isDir);

  int vol_ = -1;
  int32_t root_ = -1;
  // The old entries, by a hash of their parent, name and kind, ascending.
  std::vector<std::pair<uint64_t, int32_t>> old_;
  // New folders and the old folders they took over, by new entry,
  // ascending (merges only ever append).
  std::vector<std::pair<int32_t, int32_t>> newToOld_;
};
