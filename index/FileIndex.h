#pragma once
// The in-memory index: one entry per file or folder, held in parallel
// columns, with every name's lowercased bytes in one buffer (the one searches
// scan) and, beside it, only those names that lowercasing changes. Entries
// are only ever appended; a deleted item keeps its entry with the dead flag
// set.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "index/Column.h"
#include "index/FileKind.h"

struct Volume {
  std::string id;
  std::string mount;  // "/" for the boot volume
  std::string name;
  bool isNetwork = false;
  std::string fileSystem;
  bool isAvailable = true;
  std::string source;  // the mounted-from text

  // The label the settings window shows for the volume.
  std::string_view kindTitle() const;
  bool operator==(const Volume&) const = default;
};

struct QueryFilter;
struct FacetCounts;
struct FacetChoice;
class SearchBudget;

// An entry and the byte offset inside its lowercased name where a term was
// found.
struct Occurrence {
  int32_t idx = -1;
  int32_t start = 0;
  bool operator==(const Occurrence&) const = default;
};

// The occurrences one request has looked up, kept for its later stages: the
// facet count of a search looks for the same words as the search itself.
// Each lookup runs with a cap of at least minCap, so any later one with a cap
// up to that is served from it.
struct HitMemo {
  int64_t minCap = 0;
  struct Lookup {
    std::string needle;
    int64_t cap = 0;
    std::vector<std::vector<Occurrence>> chunks;  // the first ones, as far as worked out
  };
  std::vector<Lookup> lookups;
};

struct Hit {
  int32_t idx = -1;
  int32_t score = 0;
  int32_t start = 0;  // byte position of the match in the name
  int32_t nameLen = 0;
};

// The entries of one scanned subtree or directory before they enter an index.
// Parents are positions inside the builder, or -1 for "outside".
struct SubtreeBuilder {
  std::vector<int32_t> parents;
  std::vector<uint32_t> nameOff;
  std::vector<uint16_t> nameLen;
  std::vector<uint8_t> flags;
  std::vector<char> names;
  std::vector<char> lowers;
  std::vector<int64_t> sizes;
  std::vector<int32_t> mtimes;
  std::vector<uint8_t> kinds;
  std::vector<uint32_t> inodes;

  // Appends one entry. Refuses (returns false, appends nothing) when the
  // parent is not -1 or an earlier entry, or when the name would carry the
  // builder's name bytes past the index's limit. inode: the item's inode
  // number as the listing saw it, 0 when unknown.
  bool add(int32_t parent, std::string_view name, bool isDir, int64_t size, int32_t mtime, bool hidden = false,
           uint64_t inode = 0);
  size_t count() const { return parents.size(); }
};

class FileIndex {
 public:
  static constexpr uint8_t flagDir = 1;
  static constexpr uint8_t flagDead = 2;
  static constexpr uint8_t flagRoot = 4;
  static constexpr uint8_t flagHidden = 8;
  static constexpr size_t maxVolumes = 256;
  static constexpr size_t maxPathNames = 512;

  // The data model's hard limits. Appends that would pass them are refused
  // whole. Tests lower them to reach the refusals without gigabytes of data.
  struct Limits {
    uint64_t maxNameBytes;  // names stay below 2^32 bytes: offsets are 32-bit
    uint64_t maxEntries;    // every index fits a signed 32-bit value
  };
  static constexpr Limits defaultLimits{(uint64_t{1} << 32) - 1, uint64_t{1} << 31};
  static inline Limits limits = defaultLimits;

  // The columns, in snapshot order. The snapshot's names column, written
  // between inodes and lowers, is put together from lowers and casedNames.
  Column<int32_t> parents;
  Column<uint32_t> nameOff;
  Column<uint16_t> nameLen;
  Column<uint8_t> flags;
  Column<uint8_t> vol;
  Column<int64_t> sizes;
  Column<int32_t> mtimes;
  Column<uint8_t> kinds;
  // The low 32 bits of each item's inode number when it was listed, 0 when
  // unknown: a folder found again under its path is the same folder only
  // while this still matches.
  Column<uint32_t> inodes;
  // Every name lowercased, back to back in entry order (lowercasing keeps
  // the byte length, so nameOff and nameLen place a name here as they place
  // it among the names as stored).
  Column<char> lowers;
  // Most names are already lowercase: the stored bytes are kept only for the
  // others. A bit per entry (set: the name differs from its lowercased twin),
  // in words of 64; for each word, the offset into casedNames of the first
  // such name among its entries; and those names in entry order, nameLen
  // bytes each.
  Column<uint64_t> casedBits;
  Column<uint32_t> casedWordOff;
  Column<char> casedNames;
  std::vector<Volume> volumes;
  std::vector<int32_t> rootIndices;

  size_t count() const { return parents.size(); }

  bool isDir(int32_t i) const { return flags[i] & flagDir; }
  bool isDead(int32_t i) const { return flags[i] & flagDead; }
  bool isHidden(int32_t i) const { return flags[i] & flagHidden; }
  bool isRoot(int32_t i) const { return flags[i] & flagRoot; }

  // The entry's name bytes as stored (possibly invalid UTF-8).
  std::string_view rawName(int32_t i) const {
    const auto u = static_cast<size_t>(i);
    if (!isCased(u)) return rawLower(i);
    return {casedNames.data() + casedOffset(u), nameLen[u]};
  }
  std::string_view rawLower(int32_t i) const { return {lowers.data() + nameOff[i], nameLen[i]}; }
  // The length of the buffer all names as stored would fill back to back,
  // and bytes [from, to) of it (to at most nameBytes()), for the snapshot
  // file, which keeps that buffer.
  size_t nameBytes() const { return lowers.size(); }
  void copyNameBytes(size_t from, size_t to, char* out) const;
  // Takes the names as stored of entries [from, to), given as the piece of
  // the buffer they fill back to back (the counterpart of copyNameBytes) that
  // starts at byte pieceAt: nameOff, nameLen and lowers are in place, every
  // name lies inside lowers and the piece, and the entries before from were
  // taken before. Works on all cores.
  void adoptNames(size_t from, size_t to, const char* piece, size_t pieceAt);
  // Reads names as stored entry after entry in ascending order, carrying the
  // place of the next changed name along instead of working it out for each
  // entry as rawName does: for scans that read every name.
  class NameCursor {
   public:
    NameCursor(const FileIndex& ix, size_t from) : ix_(ix), next_(from), pos_(ix.casedOffset(from)) {}
    // Entry k's name; k must not be below any entry asked for before.
    std::string_view at(size_t k) {
      for (; next_ < k; ++next_)
        if (ix_.isCased(next_)) pos_ += ix_.nameLen[next_];
      if (!ix_.isCased(k)) return ix_.rawLower(static_cast<int32_t>(k));
      return {ix_.casedNames.data() + pos_, ix_.nameLen[k]};
    }

   private:
    const FileIndex& ix_;
    size_t next_;  // the entry pos_ belongs to
    size_t pos_;   // where the first changed name from next_ on starts
  };
  // The name for display: invalid UTF-8 repaired with U+FFFD.
  std::string name(int32_t i) const;
  // The lowercased extension used by filters; empty when there is none.
  std::string fileExtension(int32_t i) const;
  FileKind kind(int32_t i) const;
  int64_t size(int32_t i) const { return sizes[i]; }
  // Seconds since 1970-01-01 00:00 UTC.
  int64_t modified(int32_t i) const { return mtimes[i]; }
  // Volume numbers of volumes kept while not mounted.
  std::vector<int> offlineVolumes() const;
  bool isOffline(int32_t i) const;

  // The full path as raw bytes (what the file system calls the item); any
  // negative index gives "". A chain that never reaches a root gives a
  // relative path of at most 512 names.
  std::string path(int32_t i) const;
  // The path for display, invalid UTF-8 repaired.
  std::string displayPath(int32_t i) const;

  static uint8_t kindCode(std::string_view name, bool isDir);

  // Replaces the volume list and appends one root entry per volume. Refuses
  // more than 256 volumes or a root that would pass a limit.
  bool appendVolumeRoots(const std::vector<Volume>& vols);
  // Starts a fresh scan of one volume (a known mount is reused and its old
  // entries are marked dead, unless keepOld asks to leave them as they are)
  // and returns its volume number; nothing when a 257th volume or a limit
  // would be needed, and then the index is unchanged.
  std::optional<int> beginVolumeScan(const Volume& volume, bool keepOld = false);
  // Appends the builder's entries under volume volIndex; the first entry
  // hangs under firstParentGlobal when given. Refuses, appending nothing,
  // when volIndex names no volume, firstParentGlobal is not an existing entry
  // or a limit would be passed.
  bool merge(const SubtreeBuilder& subtree, uint8_t volIndex, std::optional<int32_t> firstParentGlobal);
  // Copies one offline volume's entries from an older index; the caller has
  // appended its Volume record at asNew. Refuses on bad numbers or limits.
  bool appendPreservedVolume(const FileIndex& old, int oldVolIndex, int asNew);
  void reserveLike(const FileIndex& other);
  // Entries with the dead flag.
  size_t deadCount() const;
  // A new index with this one's volumes and all its entries but the dead
  // ones, in the same order: only entry numbers change, so every search
  // finds the same items in the same order. Volume roots always stay, and
  // so does a dead folder that still has a live entry below it (dead still).
  std::shared_ptr<FileIndex> withoutDead() const;

  // --- Name search (Search.cpp). Read-only; the index must not change
  // meanwhile. limit is never negative. A budget bounds the time a search
  // may take: once it is spent (or its request replaced) the search stops
  // and returns what it found so far.

  // Word search, filter scan or pattern scan, whichever the query needs.
  std::vector<Hit> search(const QueryFilter& filter, int limit, SearchBudget& budget, HitMemo* memo = nullptr) const;
  // The same within a budget of searchSeconds of its own.
  std::vector<Hit> search(const QueryFilter& filter, int limit) const;
  // The fallback: entries whose lowercased name holds the needle's bytes in
  // order. Needles of 2 bytes or fewer find nothing.
  std::vector<Hit> searchSubsequence(std::string_view needle, int limit, SearchBudget* budget = nullptr) const;
  // Regular expressions and globs over every live entry (without a budget,
  // within searchSeconds).
  std::vector<Hit> searchPatterns(const QueryFilter& filter, int limit, SearchBudget* budget = nullptr) const;
  // Every non-text condition of the query (hidden, kinds, extensions, size,
  // date, path fragments and prefixes, and tags unless ignored). Scans test
  // many entries through one MetaMatcher instead, which decides paths once per
  // folder.
  bool matchesMeta(const QueryFilter& filter, int32_t i, bool ignoreTags) const;
  // Every occurrence of needle inside a name of lowers, in position order:
  // lowers is cut into up to 8 chunks, and each gives at most cap.
  std::vector<Occurrence> findHits(std::string_view needle, int64_t cap, SearchBudget* budget = nullptr,
                                   HitMemo* memo = nullptr) const;
  // The same chunk by chunk, in order; a chunk is worked out (by all cores)
  // only once onChunk has taken the one before it and asked for more by
  // returning true. Stops early when the budget is spent.
  void forEachHitChunk(std::string_view needle, int64_t cap, SearchBudget* budget, HitMemo* memo,
                       const std::function<bool(std::span<const Occurrence>)>& onChunk) const;
  // Whole-text wildcard match ("*" any run, "?" one character) over
  // user-perceived characters.
  static bool globMatches(std::string_view pattern, std::string_view text);
  // How long a search without a budget of its own may run before it stops
  // with what it has.
  static inline double searchSeconds = 2.0;

  // --- Facet counts and duplicate groups (Facets.cpp). A spent budget ends
  // either with what it has: facets marked truncated, the groups so far.
  //
  // The counts of a query typed with a sidebar choice (filter is the query
  // without it): beside each choice of each dimension, the number of
  // entries that choosing it would give rows, the other dimensions' choices
  // kept; `total` is the number of entries the query and the choice give.
  // The entries are chosen as the search chooses its rows, by the same
  // tests, except that Finder tags are not read. Counting stops once cap
  // entries were found for the choice as it stands, or when the word
  // search's source held more than cap occurrences in one part (then the
  // counts are marked truncated: lower bounds).
  FacetCounts facetCounts(const QueryFilter& filter, const FacetChoice& choice, int cap = 200'000,
                          SearchBudget* budget = nullptr, HitMemo* memo = nullptr) const;
  // The same with nothing chosen.
  FacetCounts facetCounts(const QueryFilter& filter, int cap = 200'000, SearchBudget* budget = nullptr,
                          HitMemo* memo = nullptr) const;
  static int sizeBucket(int64_t size);
  // The date band of a modification time against the start of today, or
  // against a given start of day.
  static int dateBucket(int64_t mtime);
  static int dateBucket(int64_t mtime, int64_t startOfToday);
  // Files of equal size and equal lowercased name, by ascending size, then
  // name; members in index order. Dead entries included.
  std::vector<std::vector<int32_t>> duplicateGroups(int maxGroups = 200, SearchBudget* budget = nullptr) const;
  // -1, 0 or 1: the byte order of the two entries' lowercased names.
  int compareNames(int32_t a, int32_t b) const;

  // A copy of all columns as they stand that shares their storage until
  // either side changes; a change after the copy copies one block of 64 KiB
  // of a large column, never the column (small columns are copied whole when
  // the copy is taken).
  std::shared_ptr<FileIndex> snapshotCopy() const { return std::make_shared<FileIndex>(*this); }

 private:
  // The k-th chunk of findHits, cut at cap.
  std::vector<Occurrence> hitChunk(std::string_view needle, size_t k, int64_t cap, SearchBudget* budget) const;
  bool appendRoot(const Volume& v, uint8_t volNumber);
  static std::string rootName(const std::string& mount);
  // Whether lowercasing changes entry u's name.
  bool isCased(size_t u) const { return (casedBits[u >> 6] >> (u & 63)) & 1; }
  // Where in casedNames the name of entry u starts (its bit is set): after
  // the names of the entries before it in its word. For any u: where the
  // first changed name from u on starts.
  size_t casedOffset(size_t u) const {
    size_t off = casedWordOff[u >> 6];
    const size_t first = u & ~size_t{63};
    const uint64_t before = (uint64_t{1} << (u & 63)) - 1;
    for (uint64_t m = casedBits[u >> 6] & before; m; m &= m - 1) off += nameLen[first + static_cast<size_t>(__builtin_ctzll(m))];
    return off;
  }
  // Records the names as stored of entries [from, to), whose nameOff,
  // nameLen and lowers are in place: entry i's name is at
  // src + nameOff[i] - srcBase. Every writer of names comes through here.
  // ranges > 1 splits the work over the cores.
  void appendNames(size_t from, size_t to, const char* src, size_t srcBase, size_t ranges = 1);
};
