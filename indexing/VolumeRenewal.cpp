/*
 * Re-reads a volume while its previous entries stay searchable, flagging each old entry dead once
 * the new reading takes it over or finishes without it. begin gathers the volume's live non-root
 * entries stored before the fresh root into old_, sorted by a hash of parent, name and kind. Each
 * merged call matches a builder's entries against old_ through newToOld_, which maps new folders
 * to their old copies. finish then flags whatever was never matched; the calls go begin, merged
 * for each builder, then finish.
 */
#include "indexing/VolumeRenewal.h"

#include <algorithm>
#include <climits>

namespace {

void flagDead(FileIndex& index, int32_t i) {
  const auto k = static_cast<size_t>(i);
  index.flags.set(k, index.flags[k] | FileIndex::flagDead);
}

}  // namespace

// The low bit carries the kind, so a file and a folder of the same name under one parent never
// share a key. Different entries may still collide, which is why oldChild compares the stored
// fields too.
uint64_t VolumeRenewal::key(int32_t parent, std::string_view name, bool isDir) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  h ^= static_cast<uint64_t>(static_cast<uint32_t>(parent)) * 0x9E3779B97F4A7C15ull;
  h ^= h >> 29;
  return (h << 1) | (isDir ? 1 : 0);
}

std::optional<VolumeRenewal> VolumeRenewal::begin(FileIndex& index, const Volume& volume) {
  size_t known = 0;
  while (known < index.volumes.size() && index.volumes[known].mount != volume.mount) ++known;
  // Read before beginVolumeScan, since rootIndices holds the fresh root afterwards; -1 when the
  // mount is not yet a known volume.
  const int32_t oldRoot =
      known < index.rootIndices.size() && known < index.volumes.size() ? index.rootIndices[known] : -1;
  const auto k = index.beginVolumeScan(volume, /*keepOld=*/true);
  if (!k) return std::nullopt;
  VolumeRenewal r;
  r.vol_ = *k;
  r.root_ = index.rootIndices[static_cast<size_t>(*k)];
  if (r.root_ < 0) return r;
  // Every entry of the volume before the fresh root is old; the old roots
  // give way to the fresh one at once, the rest as they are taken over.
  const auto v = static_cast<uint8_t>(*k);
  FileIndex::NameCursor names(index, 0);
  for (size_t i = 0; i < static_cast<size_t>(r.root_); ++i) {
    if (index.vol[i] != v || (index.flags[i] & FileIndex::flagDead)) continue;
    const auto e = static_cast<int32_t>(i);
    if (index.isRoot(e)) {
      flagDead(index, e);
      continue;
    }
    r.old_.emplace_back(key(index.parents[i], names.at(i), index.isDir(e)), e);
  }
  std::sort(r.old_.begin(), r.old_.end());
  // Seeds the map so that builders merged directly under the fresh root find their old copies
  // under the old root.
  if (oldRoot >= 0 && oldRoot < r.root_) r.newToOld_.emplace_back(r.root_, oldRoot);
  return r;
}

int32_t VolumeRenewal::oldChild(const FileIndex& index, int32_t oldParent, std::string_view name, bool isDir) const {
  const uint64_t want = key(oldParent, name, isDir);
  // INT32_MIN places the search at the first pair with this hash; every candidate carrying it is
  // checked in turn.
  auto it = std::lower_bound(old_.begin(), old_.end(), std::pair<uint64_t, int32_t>{want, INT32_MIN});
  for (; it != old_.end() && it->first == want; ++it) {
    const int32_t o = it->second;
    if (index.parents[static_cast<size_t>(o)] == oldParent && !index.isDead(o) && index.isDir(o) == isDir &&
        index.rawName(o) == name)
      return o;
  }
  return -1;
}

void VolumeRenewal::merged(FileIndex& index, const SubtreeBuilder& builder, int32_t first, int32_t parent) {
  const auto at = std::lower_bound(newToOld_.begin(), newToOld_.end(), std::pair<int32_t, int32_t>{parent, INT32_MIN});
  if (at == newToOld_.end() || at->first != parent) return;  // nothing old lies there
  const int32_t oldParent = at->second;
  // The old copy of each builder entry; entries hang under earlier ones.
  std::vector<int32_t> old(builder.count(), -1);
  for (size_t j = 0; j < builder.count(); ++j) {
    const int32_t p = builder.parents[j];
    const int32_t op = p < 0 ? oldParent : old[static_cast<size_t>(p)];
    // An unmatched parent leaves its whole subtree unmatched, because each child then sees old[p]
    // == -1.
    if (op < 0) continue;
    const std::string_view name(builder.names.data() + builder.nameOff[j], builder.nameLen[j]);
    const bool isDir = builder.flags[j] & FileIndex::flagDir;
    const int32_t o = oldChild(index, op, name, isDir);
    if (o < 0) continue;
    old[j] = o;
    flagDead(index, o);
    // Only folders are recorded, since only they can be the parent of a later merge.
    if (isDir) newToOld_.emplace_back(first + static_cast<int32_t>(j), o);
  }
}

void VolumeRenewal::finish(FileIndex& index) {
  for (const auto& [k, o] : old_)
    if (!index.isDead(o)) flagDead(index, o);
  old_.clear();
  newToOld_.clear();
}
