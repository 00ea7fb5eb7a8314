/*
 * Builds and maintains the column-based file index. SubtreeBuilder collects scanned entries and
 * merge moves them in, while appendVolumeRoots and beginVolumeScan add root entries.
 * appendPreservedVolume carries an offline volume over from an older index, and withoutDead
 * compacts the live entries into a new index. Every writer pushes to all per-entry columns in step
 * and then calls appendNames, which compares each stored name with its bytes in lowers and keeps
 * only the differing ones in casedNames, located through casedBits and casedWordOff. Reads go the
 * other way: path climbs parent links to a root and its mount, and copyNameBytes reassembles the
 * stored-name buffer for the snapshot.
 */
#include "index/FileIndex.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "index/Bytes.h"
#include "platform/Queues.h"
#include "platform/Text.h"

// Picks one of four labels: network versus local, each split by whether the volume is currently
// available.
std::string_view Volume::kindTitle() const {
  if (isNetwork) return isAvailable ? "сетевая папка" : "не подключена";
  return isAvailable ? "диск" : "не подключён";
}

namespace {
// nameLen is 16-bit, so longer lengths are clamped: a 70000-byte name records 65535.
constexpr uint16_t capLen(size_t n) { return n > 65535 ? uint16_t{65535} : static_cast<uint16_t>(n); }

}  // namespace

// Appends to every column in step, so entry j sits at index j in each. The lowercased copy goes
// into lowers at the same offset as the stored bytes in names, so one nameOff serves both buffers;
// merge relies on this by refusing builders whose two buffers differ in length.
bool SubtreeBuilder::add(int32_t parent, std::string_view name, bool isDir, int64_t size, int32_t mtime,
                         bool hidden, uint64_t inode) {
  // Only -1 or an earlier position is accepted, which keeps each parent ahead of its children:
  // with 3 entries, parent 3 or -2 is refused.
  if (parent < -1 || (parent >= 0 && static_cast<size_t>(parent) >= parents.size())) return false;
  // This checks the builder's own bytes only; merge checks them again against what the index
  // already holds.
  if (names.size() + name.size() > FileIndex::limits.maxNameBytes) return false;
  if (parents.size() >= FileIndex::limits.maxEntries) return false;
  const auto off = static_cast<uint32_t>(names.size());
  names.insert(names.end(), name.begin(), name.end());
  Bytes::appendLowercased(name.data(), name.size(), lowers);
  parents.push_back(parent);
  nameOff.push_back(off);
  nameLen.push_back(capLen(name.size()));
  uint8_t f = isDir ? FileIndex::flagDir : 0;
  // A name starting with a dot, such as ".cache", is hidden even when the caller passes false.
  if (hidden || (!name.empty() && name[0] == '.')) f |= FileIndex::flagHidden;
  flags.push_back(f);
  sizes.push_back(size);
  mtimes.push_back(mtime);
  kinds.push_back(FileIndex::kindCode(name, isDir));
  // Only the low 32 bits are kept, matching the index's inodes column.
  inodes.push_back(static_cast<uint32_t>(inode));
  return true;
}

std::string FileIndex::name(int32_t i) const { return platform::repairUtf8(rawName(i)); }

// Scans the lowercased name from the end for the last dot but never looks at byte 0. So ".profile"
// has no extension, "Archive.TAR.gz" gives "gz", and "notes." gives an empty one.
std::string FileIndex::fileExtension(int32_t i) const {
  const std::string_view low = rawLower(i);
  for (size_t k = low.size(); k-- > 1;) {
    if (low[k] == '.') return platform::repairUtf8(low.substr(k + 1));
  }
  return {};
}

// A stored code that FileKind does not recognise reads as other.
FileKind FileIndex::kind(int32_t i) const {
  auto k = FileKind::fromPosition(kinds[i]);
  return k ? *k : FileKind(FileKind::other);
}

std::vector<int> FileIndex::offlineVolumes() const {
  std::vector<int> out;
  for (size_t k = 0; k < volumes.size(); ++k)
    if (!volumes[k].isAvailable) out.push_back(static_cast<int>(k));
  return out;
}

// An entry whose volume number names no volume counts as online.
bool FileIndex::isOffline(int32_t i) const {
  const uint8_t v = vol[i];
  return v < volumes.size() && !volumes[v].isAvailable;
}

// Climbs parent links, collecting names until a root entry is met, the chain ends at -1, or 512
// names are gathered; the names are then written top down. The root contributes the volume's mount
// instead of its own name. With mount "/Volumes/Data" and chain a → b the result is
// "/Volumes/Data/a/b"; without a root it is the relative "a/b".
std::string FileIndex::path(int32_t i) const {
  if (i < 0 || static_cast<size_t>(i) >= count()) return {};
  int32_t chain[maxPathNames];
  size_t n = 0;
  const std::string* mount = nullptr;
  int32_t cur = i;
  for (;;) {
    if (flags[cur] & flagRoot) {
      const uint8_t v = vol[cur];
      // Scan workers may still read this while the process exits.
      static const std::string* empty = new std::string;
      // A volume number past the list gives an empty mount, so the path starts at "/".
      mount = v < volumes.size() ? &volumes[v].mount : empty;
      break;
    }
    chain[n++] = cur;
    const int32_t p = parents[cur];
    if (n == maxPathNames || p < 0) break;
    cur = p;
  }
  // Reserves the exact length: the mount plus one separator and the stored length per name.
  size_t len = mount ? mount->size() : 0;
  for (size_t k = 0; k < n; ++k) len += 1 + nameLen[chain[k]];
  std::string out;
  out.reserve(len);
  if (mount) {
    // Asked for a root itself, the path is just the mount.
    if (n == 0) return *mount;
    // Mount "/" is skipped so that "/" and "Users" give "/Users", not "//Users".
    if (*mount != "/") out = *mount;
    for (size_t k = n; k-- > 0;) {
      out.push_back('/');
      out.append(rawName(chain[k]));
    }
  } else {
    for (size_t k = n; k-- > 0;) {
      out.append(rawName(chain[k]));
      if (k > 0) out.push_back('/');
    }
  }
  return out;
}

std::string FileIndex::displayPath(int32_t i) const { return platform::repairUtf8(path(i)); }

// Folders get the folder kind, and files are typed by the text after the last dot. So
// "photo.tar.JPG" looks up "jpg", while "Makefile" or "draft." falls to other.
uint8_t FileIndex::kindCode(std::string_view name, bool isDir) {
  if (isDir) return FileKind(FileKind::folder).position();
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return FileKind(FileKind::other).position();
  const std::string_view ext = name.substr(dot + 1);
  // No known extension is longer than a few characters; even with case
  // mapping that shrinks bytes (the Kelvin sign becomes "k"), anything past 32
  // bytes cannot match, so skip the Unicode work for it.
  if (ext.empty() || ext.size() > 32) return FileKind(FileKind::other).position();
  // Most extensions are short ASCII: lowercase them on the stack and look
  // them up without allocating; only other text takes the Unicode path.
  char buf[32];
  bool ascii = true;
  for (size_t k = 0; k < ext.size(); ++k) {
    const auto c = static_cast<unsigned char>(ext[k]);
    if (c >= 0x80) {
      ascii = false;
      break;
    }
    buf[k] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
  }
  // buf holds exactly ext.size() bytes, with only ASCII A–Z changed.
  if (ascii) return FileKind::kindForLowercase(std::string_view(buf, ext.size())).position();
  // Non-ASCII extensions are repaired to valid UTF-8 before FileKind::kind sees them.
  return FileKind::kind(platform::repairUtf8(ext)).position();
}

// Gives the name a volume root carries: the mount's last component, with trailing slashes ignored.
// "/Volumes/Data/" gives "Data", and both "/" and "///" give "/". A mount without slashes is
// returned as it is, and an empty mount gives "".
std::string FileIndex::rootName(const std::string& mount) {
  if (mount.empty()) return mount;
  size_t end = mount.size();
  while (end > 1 && mount[end - 1] == '/') --end;
  if (end == 1 && mount[0] == '/') return "/";
  const size_t slash = mount.rfind('/', end - 1);
  std::string last = slash == std::string::npos ? mount.substr(0, end) : mount.substr(slash + 1, end - slash - 1);
  return last.empty() ? mount : last;
}

// The root's name is written to lowers and then passed again as its own stored copy, so
// appendNames marks it as cased when lowercasing changes it. Roots have parent -1, the dir and
// root flags, and zero size, time and inode.
bool FileIndex::appendRoot(const Volume& v, uint8_t volNumber) {
  const std::string nm = rootName(v.mount);
  const auto off = static_cast<uint32_t>(lowers.size());
  Bytes::appendLowercased(nm.data(), nm.size(), lowers);
  parents.push_back(-1);
  nameOff.push_back(off);
  nameLen.push_back(capLen(nm.size()));
  appendNames(nameOff.size() - 1, nameOff.size(), nm.data(), off);
  flags.push_back(flagDir | flagRoot);
  vol.push_back(volNumber);
  sizes.push_back(0);
  mtimes.push_back(0);
  kinds.push_back(FileKind(FileKind::folder).position());
  inodes.push_back(0);
  return true;
}

// All checks come before any change, so a refusal leaves the index as it was. Old root entries are
// not removed; rootIndices restarts, and volume k's root gets volume number k.
bool FileIndex::appendVolumeRoots(const std::vector<Volume>& vols) {
  if (vols.size() > maxVolumes) return false;
  uint64_t bytes = lowers.size();
  for (const auto& v : vols) bytes += rootName(v.mount).size();
  if (bytes > limits.maxNameBytes || count() + vols.size() > limits.maxEntries) return false;
  volumes = vols;
  rootIndices.clear();
  for (size_t k = 0; k < vols.size(); ++k) {
    rootIndices.push_back(static_cast<int32_t>(count()));
    appendRoot(vols[k], static_cast<uint8_t>(k));
  }
  return true;
}

// Volumes are matched by mount text alone.
std::optional<int> FileIndex::beginVolumeScan(const Volume& volume, bool keepOld) {
  size_t k = 0;
  while (k < volumes.size() && volumes[k].mount != volume.mount) ++k;
  const bool known = k < volumes.size();
  if (!known && volumes.size() >= maxVolumes) return std::nullopt;
  if (lowers.size() + rootName(volume.mount).size() > limits.maxNameBytes || count() + 1 > limits.maxEntries)
    return std::nullopt;
  // Every entry of that volume, its earlier root included, gets the dead flag; the entries stay in
  // place until withoutDead drops them.
  if (known && !keepOld) {
    const uint8_t kv = static_cast<uint8_t>(k);
    const size_t n = count();
    const uint8_t* vp = vol.data();
    uint8_t* fl = flags.mutRange(0, n);
    for (size_t i = 0; i < n; ++i)
      if (vp[i] == kv) fl[i] |= flagDead;
  }
  if (known)
    volumes[k] = volume;
  else
    volumes.push_back(volume);
  while (rootIndices.size() <= k) rootIndices.push_back(-1);
  // rootIndices may be shorter than volumes, so missing positions are padded with -1 first; k then
  // points at the root about to be appended.
  rootIndices[k] = static_cast<int32_t>(count());
  appendRoot(volume, static_cast<uint8_t>(k));
  return static_cast<int>(k);
}

// Every check comes before any column grows, so a refusal leaves the index unchanged.
bool FileIndex::merge(const SubtreeBuilder& b, uint8_t volIndex, std::optional<int32_t> firstParentGlobal) {
  const size_t base = count();
  const size_t nameBase = lowers.size();
  const size_t n = b.count();
  if (volIndex >= volumes.size()) return false;
  if (firstParentGlobal && (*firstParentGlobal < -1 || (*firstParentGlobal >= 0 && static_cast<size_t>(*firstParentGlobal) >= base)))
    return false;
  if (base + n > limits.maxEntries) return false;
  if (nameBase + b.names.size() > limits.maxNameBytes) return false;
  // Lowercasing must keep byte lengths, because one nameOff places a name in both buffers.
  if (b.lowers.size() != b.names.size()) return false;

  if (n == 0) {
    // No entry owns such bytes, so no name can show them.
    lowers.appendAll(b.lowers);
    return true;
  }
  parents.reserveAtLeast(base + n);
  nameOff.reserveAtLeast(base + n);
  nameLen.reserveAtLeast(base + n);
  flags.reserveAtLeast(base + n);
  vol.reserveAtLeast(base + n);
  sizes.reserveAtLeast(base + n);
  mtimes.reserveAtLeast(base + n);
  kinds.reserveAtLeast(base + n);
  inodes.reserveAtLeast(base + n);
  lowers.reserveAtLeast(nameBase + b.lowers.size());

  int32_t* pp = parents.grow(n);
  for (size_t j = 0; j < n; ++j) {
    const int32_t lp = b.parents[j];
    // Builder-local parents shift by base: with 1000 entries already present, local parent 3
    // becomes 1003, and -1 stays -1.
    pp[j] = lp < 0 ? -1 : lp + static_cast<int32_t>(base);
  }
  // Only the builder's first entry is reattached; other top-level entries keep -1.
  if (firstParentGlobal) pp[0] = *firstParentGlobal;

  uint32_t* op = nameOff.grow(n);
  // Offsets shift by the bytes lowers already held, matching where b.lowers lands.
  for (size_t j = 0; j < n; ++j) op[j] = static_cast<uint32_t>(nameBase + b.nameOff[j]);

  nameLen.appendAll(b.nameLen);
  flags.appendAll(b.flags);
  vol.appendFill(n, volIndex);
  sizes.appendAll(b.sizes);
  mtimes.appendAll(b.mtimes);
  kinds.appendAll(b.kinds);
  // A builder whose inodes column does not match its count gets zeros, meaning unknown.
  if (b.inodes.size() == n)
    inodes.appendAll(b.inodes);
  else
    inodes.appendFill(n, 0);
  lowers.appendAll(b.lowers);
  // Stored names are registered last, once lowers holds the new bytes, so appendNames can compare
  // each name with its lowercased twin. Entry base+j's stored name is at b.names + b.nameOff[j].
  appendNames(base, base + n, b.names.data(), nameBase);
  return true;
}

// Rebuilds one volume of an older index at the end of this one: first a fresh root, then every
// non-root entry of that volume in old order. Dead entries are included and keep their flags.
bool FileIndex::appendPreservedVolume(const FileIndex& old, int oldVolIndex, int asNew) {
  if (oldVolIndex < 0 || static_cast<size_t>(oldVolIndex) >= old.rootIndices.size()) return false;
  if (asNew < 0 || static_cast<size_t>(asNew) >= volumes.size()) return false;
  const int32_t oldRoot = old.rootIndices[oldVolIndex];
  if (oldRoot < 0 || static_cast<size_t>(oldRoot) >= old.count()) return false;

  // Count first, so a refusal leaves this index untouched.
  const size_t oldN = old.count();
  const uint8_t ov = static_cast<uint8_t>(oldVolIndex);
  size_t n = 1;
  uint64_t bytes = old.nameLen[oldRoot];
  // Counts the root plus each non-root entry on the old volume, with their name bytes; the same
  // test selects the entries copied below.
  for (size_t i = 0; i < oldN; ++i) {
    if (old.vol[i] == ov && !(old.flags[i] & flagRoot)) {
      ++n;
      bytes += old.nameLen[i];
    }
  }
  if (count() + n > limits.maxEntries || lowers.size() + bytes > limits.maxNameBytes) return false;

  const uint8_t nv = static_cast<uint8_t>(asNew);
  auto appendEntry = [&](int32_t oi, int32_t parent, uint8_t fl) {
    const auto off = static_cast<uint32_t>(lowers.size());
    // The lowercased bytes and the stored name are both read from the old index, so the cased
    // columns are rebuilt for the new position.
    lowers.append(old.lowers.data() + old.nameOff[oi], old.nameLen[oi]);
    parents.push_back(parent);
    nameOff.push_back(off);
    nameLen.push_back(old.nameLen[oi]);
    appendNames(nameOff.size() - 1, nameOff.size(), old.rawName(oi).data(), off);
    flags.push_back(fl);
    vol.push_back(nv);
    sizes.push_back(fl & flagRoot ? 0 : old.sizes[oi]);
    mtimes.push_back(fl & flagRoot ? 0 : old.mtimes[oi]);
    kinds.push_back(old.kinds[oi]);
    // The old inode is used only when the old column has one value per entry.
    inodes.push_back(fl & flagRoot || old.inodes.size() != old.count() ? 0 : old.inodes[oi]);
  };

  const auto newRoot = static_cast<int32_t>(count());
  appendEntry(oldRoot, -1, flagDir | flagRoot);
  if (static_cast<size_t>(asNew) < rootIndices.size())
    rootIndices[asNew] = newRoot;
  else
    rootIndices.push_back(newRoot);

  std::unordered_map<int32_t, int32_t> map;
  map.reserve(n);
  map.emplace(oldRoot, newRoot);
  // Old parents precede their children, so a parent copied earlier is already in the map. An entry
  // whose parent was not copied hangs under the new root. One example is a child of an earlier
  // root of the same volume, since that root is skipped by its root flag.
  for (size_t i = 0; i < oldN; ++i) {
    if (old.vol[i] != ov || (old.flags[i] & flagRoot)) continue;
    const int32_t op = old.parents[i];
    auto it = map.find(op);
    const int32_t np = it != map.end() ? it->second : newRoot;
    const auto ni = static_cast<int32_t>(count());
    appendEntry(static_cast<int32_t>(i), np, old.flags[i]);
    map.emplace(static_cast<int32_t>(i), ni);
  }
  return true;
}

// Entry columns get exactly the other index's count, and byte columns get a tenth more: 1,000,000
// name bytes reserve 1,100,000.
void FileIndex::reserveLike(const FileIndex& other) {
  const size_t n = other.count();
  if (n == 0) return;
  parents.reserveExactly(n);
  nameOff.reserveExactly(n);
  nameLen.reserveExactly(n);
  flags.reserveExactly(n);
  vol.reserveExactly(n);
  sizes.reserveExactly(n);
  mtimes.reserveExactly(n);
  kinds.reserveExactly(n);
  inodes.reserveExactly(n);
  lowers.reserveExactly(other.lowers.size() + other.lowers.size() / 10);
  casedBits.reserveExactly(other.casedBits.size() + other.casedBits.size() / 10);
  casedWordOff.reserveExactly(other.casedWordOff.size() + other.casedWordOff.size() / 10);
  casedNames.reserveExactly(other.casedNames.size() + other.casedNames.size() / 10);
}

size_t FileIndex::deadCount() const {
  const uint8_t* fl = flags.data();
  size_t dead = 0;
  // flagDead is 2, so shifting the masked flag right by one adds 0 or 1 per entry.
  for (size_t i = 0, n = count(); i < n; ++i) dead += (fl[i] & flagDead) >> 1;
  return dead;
}

std::shared_ptr<FileIndex> FileIndex::withoutDead() const {
  static_assert(flagDead == 2);
  const size_t n = count();
  const uint8_t* fl = flags.data();
  const int32_t* pp = parents.data();
  const uint32_t* off = nameOff.data();
  const uint16_t* len = nameLen.data();
  // Which entries stay (parents come before their children, so one pass
  // from the end keeps every folder above a kept entry), then where each
  // goes.
  std::vector<int32_t> at(n, 0);
  // At this point at holds 1 for entries to keep: live ones and roots.
  for (size_t i = 0; i < n; ++i) at[i] = !(fl[i] & flagDead) || (fl[i] & flagRoot);
  // Going from the end, a kept entry marks its parent before the loop reaches that parent, so the
  // mark climbs. A live file 9 under dead folder 5 under dead folder 2 keeps 5 and then 2. A
  // parent not below the entry is ignored.
  for (size_t i = n; i-- > 0;)
    if (at[i] && pp[i] >= 0 && static_cast<size_t>(pp[i]) < i) at[static_cast<size_t>(pp[i])] = 1;
  size_t kept = 0, bytes = 0;
  // Turns keep marks into new indices in order (-1 for dropped entries) and totals the kept name
  // bytes. Keeping entries 0, 2 and 3 numbers them 0, 1 and 2.
  for (size_t i = 0; i < n; ++i) {
    if (!at[i]) {
      at[i] = -1;
      continue;
    }
    at[i] = static_cast<int32_t>(kept++);
    bytes += len[i];
  }

  auto out = std::make_shared<FileIndex>();
  FileIndex& o = *out;
  o.volumes = volumes;
  // rootIndices are renumbered; one outside the old range becomes -1.
  for (int32_t r : rootIndices) o.rootIndices.push_back(r >= 0 && static_cast<size_t>(r) < n ? at[static_cast<size_t>(r)] : -1);
  if (kept == 0) return out;
  int32_t* np = o.parents.grow(kept);
  uint32_t* noff = o.nameOff.grow(kept);
  uint16_t* nlen = o.nameLen.grow(kept);
  uint8_t* nfl = o.flags.grow(kept);
  uint8_t* nvol = o.vol.grow(kept);
  int64_t* nsz = o.sizes.grow(kept);
  int32_t* nmt = o.mtimes.grow(kept);
  uint8_t* nkind = o.kinds.grow(kept);
  uint32_t* nino = o.inodes.grow(kept);
  char* nlow = o.lowers.grow(bytes);
  const bool haveInodes = inodes.size() == n;
  size_t j = 0, pos = 0;
  for (size_t i = 0; i < n; ++i) {
    if (at[i] < 0) continue;
    const int32_t p = pp[i];
    // A parent that is out of range or not kept becomes -1.
    np[j] = p >= 0 && static_cast<size_t>(p) < n ? at[static_cast<size_t>(p)] : -1;
    // Kept names are packed back to back, so each new offset is the running sum of the kept
    // lengths.
    noff[j] = static_cast<uint32_t>(pos);
    nlen[j] = len[i];
    nfl[j] = fl[i];
    nvol[j] = vol[i];
    nsz[j] = sizes[i];
    nmt[j] = mtimes[i];
    nkind[j] = kinds[i];
    nino[j] = haveInodes ? inodes[i] : 0;
    std::memcpy(nlow + pos, lowers.data() + off[i], len[i]);
    pos += len[i];
    ++j;
  }
  // The names as stored, a stretch of entries at a time, back to back as
  // the new lowercased buffer holds them.
  std::string piece;
  // NameCursor walks the old entries in ascending order, as this loop does.
  NameCursor names(*this, 0);
  constexpr size_t kStretch = 1 << 16;
  size_t from = 0;  // the first new entry of the stretch
  j = 0;
  for (size_t i = 0; i < n; ++i) {
    if (at[i] < 0) continue;
    piece.append(names.at(i));
    // Names are flushed every 65536 entries and after the last kept one, so piece holds at most
    // one stretch. Its first byte corresponds to new offset o.nameOff[from].
    if (++j - from < kStretch && j < kept) continue;
    o.appendNames(from, j, piece.data(), o.nameOff[from]);
    piece.clear();
    from = j;
  }
  return out;
}

// The single writer of casedBits, casedWordOff and casedNames. Calls must come in ascending entry
// order, each starting where the last ended, because a name's place in casedNames is its word's
// offset plus the cased names before it in that word.
void FileIndex::appendNames(size_t from, size_t to, const char* src, size_t srcBase, size_t ranges) {
  if (to <= from) return;
  const size_t oldWords = casedBits.size();
  // Bits must cover every entry below to: to = 130 needs 3 words.
  const size_t words = (to + 63) >> 6;
  if (words > oldWords) {
    casedBits.appendFill(words - oldWords, 0);
    casedWordOff.grow(words - oldWords);
  }
  uint64_t* bits = casedBits.mutRange(from >> 6, words);
  uint32_t* wordOff = casedWordOff.mutRange(oldWords, words);
  const uint32_t* off = nameOff.data();
  const uint16_t* len = nameLen.data();
  const char* low = lowers.data();

  // Which names differ, and the bytes they take; then the copies, and where
  // each word's names start.
  auto mark = [&](size_t a, size_t b) {
    size_t bytes = 0;
    for (size_t i = a; i < b; ++i) {
      // Empty names and names equal to their lowercased bytes stay unmarked and take no space.
      if (len[i] == 0 || std::memcmp(src + (off[i] - srcBase), low + off[i], len[i]) == 0) continue;
      bits[i >> 6] |= uint64_t{1} << (i & 63);
      bytes += len[i];
    }
    return bytes;
  };
  auto fill = [&](size_t a, size_t b, size_t pos, char* out) {
    for (size_t i = a; i < b; ++i) {
      // A word's offset is written only at its first entry. A word begun by an earlier call keeps
      // its value, and new names follow on at the end of casedNames.
      if ((i & 63) == 0) wordOff[i >> 6] = static_cast<uint32_t>(pos);
      if (!((bits[i >> 6] >> (i & 63)) & 1)) continue;
      std::memcpy(out + pos, src + (off[i] - srcBase), len[i]);
      pos += len[i];
    }
  };
  const size_t base = casedNames.size();
  // grow() gives the first new element: the column starts base before it.
  auto growNames = [&](size_t bytes) { return bytes ? casedNames.grow(bytes) - base : nullptr; };
  if (ranges <= 1) {
    const size_t bytes = mark(from, to);
    fill(from, to, base, growNames(bytes));
    return;
  }
  // Ranges start on word boundaries, so no two of them touch one word.
  const size_t aligned = from & ~size_t{63};
  // Each range spans a multiple of 64 entries, at least 64. From 100 to 1000 with 4 ranges gives
  // aligned 64, step 256 and count 4, the first range being [100, 320) and the last [832, 1000).
  const size_t step = std::max<size_t>(64, ((to - aligned) / ranges + 63) & ~size_t{63});
  const size_t count = (to - aligned + step - 1) / step;
  auto bounds = [&](size_t k) {
    return std::pair{std::max(from, aligned + k * step), std::min(to, aligned + (k + 1) * step)};
  };
  std::vector<size_t> at(count + 1, 0);
  // The first pass counts each range's cased bytes in parallel. The prefix sum from base then
  // turns those counts into each range's start in casedNames, so the second pass copies without
  // overlap.
  platform::parallelFor(count, [&](size_t k) {
    const auto [a, b] = bounds(k);
    at[k + 1] = mark(a, b);
  });
  at[0] = base;
  for (size_t k = 0; k < count; ++k) at[k + 1] += at[k];
  char* out = growNames(at[count] - base);
  platform::parallelFor(count, [&](size_t k) {
    const auto [a, b] = bounds(k);
    fill(a, b, at[k], out);
  });
}

void FileIndex::adoptNames(size_t from, size_t to, const char* piece, size_t pieceAt) {
  // Enough ranges to keep every core busy on a large piece.
  appendNames(from, to, piece, pieceAt, std::clamp<size_t>((to - from) / 64, 1, 256));
}

// Rebuilds bytes [from, to) of the stored-names buffer by copying the lowercased bytes, then
// overwriting the parts of cased names that fall inside. The scan starts at a word's first entry
// so casedWordOff gives the position in casedNames. Example: from 1000 to 2000, a cased name at
// offset 990 of 20 bytes writes its bytes 10–19 to out[0..10).
void FileIndex::copyNameBytes(size_t from, size_t to, char* out) const {
  if (to <= from) return;
  std::memcpy(out, lowers.data() + from, to - from);
  // A name is at most 65535 bytes long: any name reaching into [from, to)
  // starts at most that far before it.
  const uint32_t* off = nameOff.data();
  const size_t n = nameOff.size();
  // nameOff ascends with entry order, so lower_bound finds the first name starting no earlier than
  // from - 65535, and the result is rounded down to a multiple of 64.
  size_t i = static_cast<size_t>(std::lower_bound(off, off + n, from > 65535 ? from - 65535 : 0) - off) & ~size_t{63};
  size_t pos = 0;
  for (; i < n && off[i] < to; ++i) {
    if ((i & 63) == 0) pos = casedWordOff[i >> 6];
    if (!((casedBits[i >> 6] >> (i & 63)) & 1)) continue;
    const size_t a = std::max<size_t>(off[i], from);
    const size_t b = std::min<size_t>(off[i] + size_t{nameLen[i]}, to);
    if (a < b) std::memcpy(out + (a - from), casedNames.data() + pos + (a - off[i]), b - a);
    pos += nameLen[i];
  }
}
