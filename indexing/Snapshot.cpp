#include "indexing/Snapshot.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/FileOps.h"
#include "platform/Paths.h"
#include "platform/Queues.h"
#include "platform/Text.h"

namespace Snapshot {

namespace {

std::mutex openerMu;
std::function<int(const std::string&)> tempOpener;

// Closes the descriptor on every way out; close errors are ignored.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The temporary file of a save that did not finish goes again on every way
// out: a full disk must not be left fuller by a copy nobody will read.
struct TempFile {
  std::string path;
  bool keep = false;
  ~TempFile() {
    if (!keep && !path.empty()) ::unlink(path.c_str());
  }
};

// System error numbers described in the same words as everywhere else.
class ReasonCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "system"; }
  std::string message(int err) const override { return platform::reasonText(err); }
};

const std::error_category& reasons() {
  static const ReasonCategory category;
  return category;
}

constexpr const char* kWriteFailed = "Ошибка записи индекса";

void writeRaw(const void* p, size_t n, int fd) {
  const char* c = static_cast<const char*>(p);
  while (n > 0) {
    const size_t chunk = n > (size_t{1} << 30) ? (size_t{1} << 30) : n;
    const ssize_t w = ::write(fd, c, chunk);
    if (w < 0 && errno == EINTR) continue;
    // A call that wrote nothing without an error has no reason of its own:
    // the device took no more.
    if (w <= 0) throw Error(2, kWriteFailed, w < 0 ? errno : ENOSPC);
    c += w;
    n -= static_cast<size_t>(w);
  }
}

template <class T>
void put(std::string& buf, T v) {
  buf.append(reinterpret_cast<const char*>(&v), sizeof v);
}

template <class T>
void writeColumn(const Column<T>& c, int fd) {
  if (c.size() > 0) writeRaw(c.data(), c.size() * sizeof(T), fd);
}

// Reads size bytes at offset into p, continuing short reads; false at the end
// of the file or on an error.
bool preadAll(int fd, char* p, size_t size, uint64_t offset) {
  while (size > 0) {
    const size_t chunk = size > (size_t{1} << 30) ? (size_t{1} << 30) : size;
    const ssize_t r = ::pread(fd, p, chunk, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    size -= static_cast<size_t>(r);
    offset += static_cast<uint64_t>(r);
  }
  return true;
}

// Reads fields in order, never past the file's end: every length is checked
// against the bytes that remain before anything is allocated for it.
class Reader {
 public:
  Reader(int fd, uint64_t size) : fd_(fd), remaining_(size) {}
  bool bytes(void* p, size_t k) {
    if (k > remaining_) return false;
    if (!preadAll(fd_, static_cast<char*>(p), k, offset_)) return false;
    offset_ += k;
    remaining_ -= k;
    return true;
  }
  template <class T>
  bool value(T& v) {
    return bytes(&v, sizeof v);
  }
  // Reads n elements straight into the column's own memory.
  template <class T>
  bool column(uint64_t n, Column<T>& out) {
    if (n > remaining_ / sizeof(T)) return false;
    const size_t size = static_cast<size_t>(n) * sizeof(T);
    out.reserveExactly(static_cast<size_t>(n));
    char* base = reinterpret_cast<char*>(out.grow(static_cast<size_t>(n)));
    if (size < kParallelBytes) return n == 0 || bytes(base, size);
    // A large column: its fresh pages are faulted in by several threads at
    // once, since faulting in hundreds of megabytes on one thread is what
    // would make a load slow.
    populate(base, size);
    if (!readAt(base, size, offset_, kParallelBytes)) return false;
    offset_ += size;
    remaining_ -= size;
    return true;
  }
  // Passes over k bytes, to be read later with readAt; at is where they
  // start.
  bool skip(uint64_t k, uint64_t& at) {
    if (k > remaining_) return false;
    at = offset_;
    offset_ += k;
    remaining_ -= k;
    return true;
  }
  // Reads size bytes from the file's offset at, in chunks read by several
  // threads at once.
  bool readAt(char* base, size_t size, uint64_t at, size_t chunk) const {
    if (size < chunk) return preadAll(fd_, base, size, at);
    const size_t chunks = (size + chunk - 1) / chunk;
    std::atomic<bool> ok{true};
    platform::parallelFor(chunks, [&](size_t c) {
      const size_t from = c * chunk;
      const size_t len = std::min(chunk, size - from);
      if (!preadAll(fd_, base + from, len, at + from)) ok.store(false);
    });
    return ok.load();
  }
  bool rawColumn(uint64_t n, std::vector<int32_t>& out) {
    if (n > remaining_ / sizeof(int32_t)) return false;
    out.resize(static_cast<size_t>(n));
    return n == 0 || bytes(out.data(), out.size() * sizeof(int32_t));
  }
  // A volume string: raw bytes from format 5 on; the older format promised
  // UTF-8 and had its strings repaired.
  bool string(std::string& out, bool raw) {
    uint32_t len = 0;
    if (!value(len) || len > 0xFFFFF || len > remaining_) return false;
    std::string bytesRead(len, '\0');
    if (len > 0 && !bytes(bytesRead.data(), len)) return false;
    out = raw ? std::move(bytesRead) : platform::repairUtf8(bytesRead);
    return true;
  }
 private:
  static constexpr size_t kParallelBytes = size_t{8} << 20;

  static void populate(void* p, size_t size) {
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t start = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~(page - 1);
    if (end <= start) return;
    const size_t chunks = (end - start + kParallelBytes - 1) / kParallelBytes;
    // Best effort: where the kernel cannot populate, the pages fault in as
    // they are written.
    platform::parallelFor(chunks, [&](size_t c) {
      const uintptr_t from = start + c * kParallelBytes;
      const uintptr_t len = std::min<uintptr_t>(kParallelBytes, end - from);
      madvise(reinterpret_cast<void*>(from), len, MADV_POPULATE_WRITE);
    });
  }

  int fd_;
  uint64_t remaining_;
  uint64_t offset_ = 0;
};

constexpr uint32_t maxVolumes = 999;
constexpr uint32_t maxEntries = 199'999'999;
constexpr uint64_t maxNameBytes = 3'999'999'999ull;
constexpr uint8_t maxKind = 9;

}  // namespace

Error::Error(int code, const char* description, int err)
    : std::runtime_error(err ? std::string(description) + ": " + platform::reasonText(err) : std::string(description)),
      code_(code),
      err_(err) {}

std::string defaultPath() {
  if (const char* v = std::getenv("VNT_INDEX")) return v;
  return platform::supportDir() + "/index.vtr";
}

void setTempOpenerForTesting(std::function<int(const std::string&)> opener) {
  std::lock_guard lk(openerMu);
  tempOpener = std::move(opener);
}

void save(const FileIndex& index, const std::string& path) {
  // A folder in the file's place would refuse the rename at the end: fail
  // before the whole index is written for nothing.
  struct stat target{};
  if (::lstat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
    throw Error(3, "Не удалось заменить файл индекса", EISDIR);

  std::string head;
  head.append(magic);
  put<uint32_t>(head, version);
  put<uint32_t>(head, static_cast<uint32_t>(index.volumes.size()));
  for (const Volume& v : index.volumes) {
    for (const std::string* s : {&v.id, &v.mount, &v.name, &v.fileSystem, &v.source}) {
      put<uint32_t>(head, static_cast<uint32_t>(s->size()));
      head.append(*s);
    }
    put<uint8_t>(head, v.isNetwork ? 1 : 0);
    put<uint8_t>(head, v.isAvailable ? 1 : 0);
  }
  put<uint32_t>(head, static_cast<uint32_t>(index.parents.size()));
  std::string tail;
  put<uint32_t>(tail, static_cast<uint32_t>(index.rootIndices.size()));
  for (int32_t r : index.rootIndices) put<int32_t>(tail, r);
  const uint64_t namesLength = index.nameBytes();
  const uint64_t lowersLength = index.lowers.size();

  // A file-size limit (ulimit -f) below the file's size: the system would
  // stop the write halfway, and by default end the process with it.
  const auto bytesOf = [](const auto& column) {
    return uint64_t{column.size()} * sizeof(*column.data());
  };
  const uint64_t fileSize = head.size() + bytesOf(index.parents) + bytesOf(index.nameOff) + bytesOf(index.nameLen) +
                            bytesOf(index.flags) + bytesOf(index.vol) + bytesOf(index.sizes) + bytesOf(index.mtimes) +
                            bytesOf(index.kinds) + bytesOf(index.inodes) + sizeof namesLength + namesLength +
                            sizeof lowersLength + lowersLength + tail.size();
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && fileSize > limit.rlim_cur)
    throw Error(2, kWriteFailed, EFBIG);

  const std::string tmp = path + ".tmp";
  ::unlink(tmp.c_str());
  Fd f;
  {
    std::lock_guard lk(openerMu);
    // The file lists every name the user has: private from its creation.
    f.fd = tempOpener ? tempOpener(tmp)
                      : ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  }
  if (f.fd < 0) throw Error(1, "Не удалось создать файл индекса", errno);
  TempFile made{tmp};

  writeRaw(head.data(), head.size(), f.fd);
  writeColumn(index.parents, f.fd);
  writeColumn(index.nameOff, f.fd);
  writeColumn(index.nameLen, f.fd);
  writeColumn(index.flags, f.fd);
  writeColumn(index.vol, f.fd);
  writeColumn(index.sizes, f.fd);
  writeColumn(index.mtimes, f.fd);
  writeColumn(index.kinds, f.fd);
  writeColumn(index.inodes, f.fd);
  writeRaw(&namesLength, sizeof namesLength, f.fd);
  {
    // The index keeps most names only in their lowercased form: the names
    // column is put together piece by piece as it is written.
    std::vector<char> piece(std::min<size_t>(namesLength, size_t{4} << 20));
    for (size_t at = 0; at < namesLength; at += piece.size()) {
      const size_t len = std::min<size_t>(piece.size(), namesLength - at);
      index.copyNameBytes(at, at + len, piece.data());
      writeRaw(piece.data(), len, f.fd);
    }
  }
  writeRaw(&lowersLength, sizeof lowersLength, f.fd);
  writeColumn(index.lowers, f.fd);
  writeRaw(tail.data(), tail.size(), f.fd);

  if (::fsync(f.fd) != 0) throw std::system_error(errno, reasons(), "Не удалось записать индекс на диск");
  if (::rename(tmp.c_str(), path.c_str()) != 0) throw Error(3, "Не удалось заменить файл индекса", errno);
  made.keep = true;
}

std::shared_ptr<FileIndex> load(const std::string& path) {
  Fd f;
  // Non-blocking, so that a named pipe put in the file's place cannot stall
  // the start; only a regular file is read.
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (f.fd < 0) return nullptr;
  struct stat st{};
  if (fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  Reader r(f.fd, static_cast<uint64_t>(st.st_size));

  char m[4];
  uint32_t ver = 0;
  if (!r.bytes(m, 4) || std::string_view(m, 4) != magic) return nullptr;
  if (!r.value(ver) || (ver != version && ver != 4)) return nullptr;
  const bool current = ver == version;

  uint32_t volumeCount = 0;
  if (!r.value(volumeCount) || volumeCount > maxVolumes) return nullptr;
  auto idx = std::make_shared<FileIndex>();
  idx->volumes.reserve(volumeCount);
  for (uint32_t k = 0; k < volumeCount; ++k) {
    Volume v;
    uint8_t net = 0, avail = 0;
    if (!r.string(v.id, current) || !r.string(v.mount, current) || !r.string(v.name, current) ||
        !r.string(v.fileSystem, current) || !r.string(v.source, current) || !r.value(net) || !r.value(avail))
      return nullptr;
    v.isNetwork = net == 1;
    v.isAvailable = avail == 1;
    idx->volumes.push_back(std::move(v));
  }

  uint32_t n = 0;
  if (!r.value(n) || n > maxEntries) return nullptr;
  FileIndex& x = *idx;
  if (!r.column(n, x.parents) || !r.column(n, x.nameOff) || !r.column(n, x.nameLen) || !r.column(n, x.flags) ||
      !r.column(n, x.vol) || !r.column(n, x.sizes) || !r.column(n, x.mtimes) || !r.column(n, x.kinds))
    return nullptr;
  if (current) {
    if (!r.column(n, x.inodes)) return nullptr;
  } else {
    x.inodes.reserveExactly(n);
    x.inodes.appendFill(n, 0);
  }
  uint64_t namesLength = 0, lowersLength = 0, namesAt = 0;
  // The names as stored are read once everything else is checked: the index
  // keeps only those that lowercasing changes.
  if (!r.value(namesLength) || namesLength > maxNameBytes || !r.skip(namesLength, namesAt)) return nullptr;
  if (!r.value(lowersLength) || lowersLength > maxNameBytes || !r.column(lowersLength, x.lowers)) return nullptr;
  uint32_t rootCount = 0;
  std::vector<int32_t> roots;
  if (!r.value(rootCount) || rootCount > maxVolumes || !r.rawColumn(rootCount, roots)) return nullptr;
  const int32_t* parents = x.parents.data();
  const uint32_t* nameOff = x.nameOff.data();
  const uint16_t* nameLen = x.nameLen.data();
  const uint8_t* flags = x.flags.data();
  const uint8_t* vol = x.vol.data();
  const uint8_t* kinds = x.kinds.data();

  // Cross-checks: names inside both byte columns and in append order, known
  // kinds and volumes, parents before their children. One pass, cut into
  // ranges checked side by side.
  constexpr size_t kRange = 1 << 20;
  std::atomic<bool> sound{true};
  platform::parallelFor((n + kRange - 1) / kRange, [&](size_t c) {
    const size_t from = c * kRange;
    const size_t to = std::min<size_t>(n, from + kRange);
    for (size_t i = from; i < to; ++i) {
      const uint64_t end = uint64_t{nameOff[i]} + nameLen[i];
      const int32_t p = parents[i];
      if (end > namesLength || end > lowersLength || (i > 0 && nameOff[i] < nameOff[i - 1]) || kinds[i] > maxKind ||
          vol[i] >= volumeCount || p < -1 || p >= static_cast<int64_t>(i)) {
        sound.store(false);
        return;
      }
    }
  });
  if (!sound.load()) return nullptr;
  // One root index per volume, each -1 or a root entry of its own volume.
  if (rootCount != volumeCount) return nullptr;
  for (uint32_t k = 0; k < rootCount; ++k) {
    const int32_t ri = roots[k];
    if (ri == -1) continue;
    if (ri < 0 || static_cast<uint32_t>(ri) >= n) return nullptr;
    if (!(flags[static_cast<size_t>(ri)] & FileIndex::flagRoot) || vol[static_cast<size_t>(ri)] != k) return nullptr;
  }

  // Piece by piece, so that only one piece of the names is held at a time
  // and it stays in the cache while it is compared and copied; a piece ends
  // where a name starting in it may end.
  constexpr size_t kPiece = size_t{8} << 20;
  std::vector<char> piece;
  for (size_t a = 0; a < n;) {
    const size_t b = static_cast<size_t>(std::upper_bound(nameOff + a, nameOff + n, nameOff[a] + kPiece) - nameOff);
    const uint64_t from = nameOff[a];
    const uint64_t to = std::min<uint64_t>(namesLength, uint64_t{nameOff[b - 1]} + 65536);
    piece.resize(static_cast<size_t>(to - from));
    if (!r.readAt(piece.data(), piece.size(), namesAt + from, size_t{1} << 20)) return nullptr;
    x.adoptNames(a, b, piece.data(), static_cast<size_t>(from));
    a = b;
  }
  idx->rootIndices = std::move(roots);
  return idx;
}

}  // namespace Snapshot
