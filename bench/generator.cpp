/*
 * Makes the synthetic file trees that benchmarks and tests index, either merged straight into an
 * in-memory index or written to disk. TreeGenerator walks a stack of open folders and yields one
 * entry at a time, each parent before its children; randomName draws the names from syllables,
 * separators and weighted extensions. IndexFiller groups consecutive entries into builders and
 * merges them, mapping generator indices to entry indices, and buildIndex drives both from the
 * boot volume's root. writeTree replays the same seed onto disk through folder descriptors, so one
 * seed gives one tree in memory and on disk.
 */
#include "bench/generator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "indexing/Scanner.h"
#include "platform/Paths.h"

namespace gen {

namespace {

constexpr const char* kLatin[] = {"ka", "ro", "mi", "te", "lo", "an", "der", "ver", "sion", "pro", "ject",
                                  "re", "port", "pho", "to", "do", "cu", "ment", "back", "up", "data", "log",
                                  "img", "test", "final", "draft", "new", "old", "copy", "sum", "mer",
                                  "win", "ter", "note", "book", "film", "song", "work", "home", "plan"};
constexpr const char* kCyr[] = {"от", "чёт", "фо", "то", "до", "ку", "мент", "про", "ект", "лет", "о",
                                "ра", "бо", "та", "пла", "н", "ко", "пи", "я", "но", "вый", "ста",
                                "рый", "за", "мет", "ки", "му", "зы", "ка", "кни", "га", "дом"};
// Weighted by how often they turn up on a desktop disk.
constexpr const char* kExt[] = {"jpg", "jpg", "jpg", "png", "png", "pdf", "pdf", "txt", "txt", "docx", "xlsx",
                                "mp3", "mp4", "mov", "zip", "gz", "cpp", "h", "h", "py", "js", "js", "json",
                                "md", "html", "css", "xml", "log", "csv", "heic", "so", "o", "dat", "ts",
                                "swift", "rs", "go", "wav", "mkv", "plist", "conf", "ini", "svg", "psd"};
constexpr const char* kSep[] = {" ", "_", "-", ".", ""};

// Mixes each byte in by xor, then multiply; a folder's names are kept only as these hashes, so a
// colliding pair also counts as taken and just costs a retry.
uint64_t hashName(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

}  // namespace

// The stack starts at the root level, folder -1, which is never popped: every pop in next()
// requires depth above zero.
TreeGenerator::TreeGenerator(uint64_t seed) : rng_(seed) { stack_.push_back({-1, {}}); }

std::string TreeGenerator::makeName(bool isDir) { return randomName(rng_, isDir); }

std::string randomName(std::mt19937_64& rng, bool isDir) {
  // Aims at a total length, extension included; the loops below then force the result into 5..40
  // bytes.
  std::uniform_int_distribution<int> lenDist(5, 40);
  const size_t target = static_cast<size_t>(lenDist(rng));
  std::string ext;
  if (!isDir && rng() % 10 != 0) {
    ext = ".";
    ext += kExt[rng() % std::size(kExt)];
  }
  const bool cyr = rng() % 10 < 3;
  std::string stem;
  // Leaves room for the extension, but never less than one byte: with target 12 and ".pdf" the
  // stem aims at 8, with target 5 and ".swift" at 1.
  const size_t stemTarget = target > ext.size() + 1 ? target - ext.size() : 1;
  bool capital = rng() % 3 == 0;
  while (stem.size() < stemTarget) {
    std::string syl = cyr ? kCyr[rng() % std::size(kCyr)] : kLatin[rng() % std::size(kLatin)];
    // Only Latin syllables are ASCII lowercase, so subtracting 0x20 upper-cases their first
    // letter; capitals happen at the start and after a separator.
    if (capital && !cyr) syl[0] = static_cast<char>(syl[0] - 0x20);
    capital = false;
    // Stops rather than overshoot, except for the first syllable, so the stem is never empty here.
    if (stem.size() + syl.size() > stemTarget && !stem.empty()) break;
    stem += syl;
    const unsigned r = static_cast<unsigned>(rng() % 12);
    // One draw in twelve appends a number, two in twelve a separator, which may capitalise the
    // next syllable.
    if (r == 0) stem += std::to_string(rng() % 2025);
    else if (r < 3) stem += kSep[rng() % std::size(kSep)], capital = rng() % 2 == 0;
  }
  // Keep within 5..40 bytes without splitting a Cyrillic letter.
  while (stem.size() + ext.size() > 40) {
    // Steps back over UTF-8 continuation bytes (10xxxxxx) so that each cut lands at a character
    // start.
    size_t cut = stem.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  while (stem.size() + ext.size() < 5) stem += 'x';
  // A trailing space or dot in a stem is replaced by 'z'.
  if (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.back() = 'z';
  if (stem[0] == '.' && rng() % 4 != 0) stem[0] = 'q';  // a few hidden names stay
  return stem + ext;
}

const Entry& TreeGenerator::next() {
  // Walk the folder stack: leave the current folder now and then, rarely
  // above the second level, so most entries sit at depth 3 to 8.
  const size_t depth = stack_.size() - 1;
  // Below depth 2 a folder is left one time in twelve; at depth 1 or 2 only one time in 5000,
  // which keeps the tree deep.
  if (depth > 2 ? rng_() % 12 == 0 : (depth > 0 && rng_() % 5000 == 0)) stack_.pop_back();
  if (produced_ < 3 && depth > 0) stack_.pop_back();  // a few top-level folders first

  Level& parent = stack_.back();
  // The first three entries are always folders; after them one entry in twelve is.
  const bool isDir = produced_ < 3 || rng_() % 12 == 0;
  std::string nm;
  for (int tries = 0;; ++tries) {
    nm = makeName(isDir);
    // After five clashing draws the running count is appended, which makes a clash unlikely and
    // ends the retries.
    if (tries > 4) nm += std::to_string(produced_);
    if (parent.names.insert(hashName(nm)).second) break;
  }
  cur_.parent = parent.folder;
  cur_.name = std::move(nm);
  cur_.isDir = isDir;
  // One file in eight may be up to 2e9 bytes; the rest stay below 400000.
  cur_.size = isDir ? 0 : static_cast<int64_t>(rng_() % (rng_() % 8 == 0 ? 2'000'000'000ull : 400'000ull));
  cur_.mtime = static_cast<int32_t>(1'400'000'000 + rng_() % 390'000'000);
  const int64_t idx = produced_++;
  // Descends into the new folder only while the stack is at most 12 levels, which bounds depth.
  if (isDir && stack_.size() <= 12) stack_.push_back({idx, {}});
  return cur_;
}

Volume bootVolume() {
  Volume v;
  v.id = "boot";
  v.mount = "/";
  v.name = "Компьютер";
  v.fileSystem = "ext4";
  return v;
}

IndexFiller::IndexFiller(FileIndex& index, uint8_t volIndex, int32_t rootEntry)
    : index_(index), vol_(volIndex), root_(rootEntry) {}

bool IndexFiller::flush() {
  if (b_.count() == 0) return true;
  const bool ok = index_.merge(b_, vol_, firstParent_);
  b_ = SubtreeBuilder();
  return ok;
}

bool IndexFiller::add(const Entry& e) {
  // Generator index g lives at entry base + g, where base is fixed once the
  // first entry is merged: the filler is the only writer.
  const int64_t g = bBase_ + static_cast<int64_t>(b_.count());
  int32_t local = -1;
  // The parent lies inside the current builder, so it is addressed by its offset there.
  if (b_.count() > 0 && e.parent >= bBase_) {
    local = static_cast<int32_t>(e.parent - bBase_);
  } else {
    if (!flush()) return false;
    bBase_ = g;
    // Entry index of the parent: the root, or the merged generator entry.
    firstParent_ = e.parent < 0 ? root_ : static_cast<int32_t>(index_.count() - (g - e.parent));
  }
  // Reached only when the parent was in the builder, so firstParent_ is recomputed from it.
  if (b_.count() >= 8192) {
    // Keep builders small, like a scan task; the next entry starts anew.
    if (!flush()) return false;
    bBase_ = g;
    firstParent_ = local < 0 ? firstParent_ : static_cast<int32_t>(index_.count() - (g - e.parent));
    local = -1;
  }
  return b_.add(local, e.name, e.isDir, e.size, e.mtime);
}

std::shared_ptr<FileIndex> buildIndex(size_t n, uint64_t seed) {
  auto index = std::make_shared<FileIndex>();
  index->appendVolumeRoots({bootVolume()});
  TreeGenerator g(seed);
  IndexFiller f(*index, 0, index->rootIndices[0]);
  for (size_t i = 0; i < n; ++i) f.add(g.next());
  f.flush();
  return index;
}

IndexController::Options serviceOptions(const std::string& folder, platform::Defaults& store) {
  IndexController::Options o;
  o.discover = [] { return std::vector<Volume>{bootVolume()}; };
  // The scan finds nothing, so the index comes only from install().
  o.scan = [](FileIndex&, const std::function<void(int64_t)>&) { return IndexController::ScanResult{}; };
  o.snapshotPath = [folder] { return folder + "/index.vtr"; };
  o.defaults = &store;
  return o;
}

IndexController::Options scannedTreeOptions(const std::string& tree, const std::string& name,
                                            const std::string& snapshotPath, platform::Defaults& store) {
  Volume vol = bootVolume();
  vol.id = vol.mount = tree;
  vol.name = name;
  IndexController::Options o;
  o.discover = [vol] { return std::vector<Volume>{vol}; };
  o.scan = [vol](FileIndex& into, const std::function<void(int64_t)>& onCount) {
    const auto stats = Scanner::scanVolumes(into, {vol}, {}, 96, onCount);
    return IndexController::ScanResult{stats.seconds};
  };
  o.snapshotPath = [snapshotPath] { return snapshotPath; };
  o.defaults = &store;
  return o;
}

size_t writeTree(const std::string& dir, size_t n, uint64_t seed) {
  platform::makeDirs(dir, 0755);
  TreeGenerator g(seed);
  // Open folder descriptors along the generator's current branch.
  std::vector<std::pair<int64_t, int>> open;
  const int rootFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) return 0;
  open.push_back({-1, rootFd});
  size_t written = 0;
  for (size_t i = 0; i < n; ++i) {
    const Entry& e = g.next();
    // Parents precede children, so closing folders until the top is the parent restores the
    // branch; when the parent folder could not be made the walk stops at the root.
    while (open.size() > 1 && open.back().first != e.parent) {
      close(open.back().second);
      open.pop_back();
    }
    const int at = open.back().second;
    const int64_t idx = g.produced() - 1;
    if (e.isDir) {
      if (mkdirat(at, e.name.c_str(), 0755) != 0) continue;
      const int fd = openat(at, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd >= 0) open.push_back({idx, fd});
    } else {
      const int fd = openat(at, e.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) continue;
      if (e.size > 0 && ftruncate(fd, e.size) != 0) {
      }
      // Sets both access and modification time to the entry's mtime.
      timespec ts[2] = {{e.mtime, 0}, {e.mtime, 0}};
      futimens(fd, ts);
      close(fd);
    }
    ++written;
  }
  for (auto& [_, fd] : open) close(fd);
  return written;
}

}  // namespace gen
