#include "indexing/Snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/Paths.h"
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

void writeRaw(const void* p, size_t n, int fd) {
  const char* c = static_cast<const char*>(p);
  while (n > 0) {
    const size_t chunk = n > (size_t{1} << 30) ? (size_t{1} << 30) : n;
    const ssize_t w = ::write(fd, c, chunk);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) throw Error(2, "Ошибка записи индекса");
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

// Reads fields in order, never past the file's end: every length is checked
// against the bytes that remain before anything is allocated for it.
class Reader {
 public:
  Reader(int fd, uint64_t size) : fd_(fd), remaining_(size) {}
  bool bytes(void* p, size_t k) {
    if (k > remaining_) return false;
    char* c = static_cast<char*>(p);
    size_t left = k;
    while (left > 0) {
      const size_t chunk = left > (size_t{1} << 30) ? (size_t{1} << 30) : left;
      const ssize_t r = ::read(fd_, c, chunk);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      c += r;
      left -= static_cast<size_t>(r);
    }
    remaining_ -= k;
    return true;
  }
  template <class T>
  bool value(T& v) {
    return bytes(&v, sizeof v);
  }
  template <class T>
  bool column(uint64_t n, std::vector<T>& out) {
    if (n > remaining_ / sizeof(T)) return false;
    out.resize(static_cast<size_t>(n));
    return n == 0 || bytes(out.data(), static_cast<size_t>(n) * sizeof(T));
  }
  bool string(std::string& out) {
    uint32_t len = 0;
    if (!value(len) || len > 0xFFFFF || len > remaining_) return false;
    std::string raw(len, '\0');
    if (len > 0 && !bytes(raw.data(), len)) return false;
    out = platform::repairUtf8(raw);
    return true;
  }

 private:
  int fd_;
  uint64_t remaining_;
};

constexpr uint32_t maxVolumes = 999;
constexpr uint32_t maxEntries = 199'999'999;
constexpr uint64_t maxNameBytes = 3'999'999'999ull;
constexpr uint8_t maxKind = 9;

}  // namespace

std::string defaultPath() {
  if (const char* v = std::getenv("VNT_INDEX")) return v;
  return platform::supportDir() + "/index.vtr";
}

void setTempOpenerForTesting(std::function<int(const std::string&)> opener) {
  std::lock_guard lk(openerMu);
  tempOpener = std::move(opener);
}

void save(const FileIndex& index, const std::string& path) {
  const std::string tmp = path + ".tmp";
  ::unlink(tmp.c_str());
  Fd f;
  {
    std::lock_guard lk(openerMu);
    // The file lists every name the user has: private from its creation.
    f.fd = tempOpener ? tempOpener(tmp)
                      : ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  }
  if (f.fd < 0) throw Error(1, "Не удалось создать файл индекса");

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
  writeRaw(head.data(), head.size(), f.fd);
  writeColumn(index.parents, f.fd);
  writeColumn(index.nameOff, f.fd);
  writeColumn(index.nameLen, f.fd);
  writeColumn(index.flags, f.fd);
  writeColumn(index.vol, f.fd);
  writeColumn(index.sizes, f.fd);
  writeColumn(index.mtimes, f.fd);
  writeColumn(index.kinds, f.fd);
  const uint64_t namesLength = index.names.size();
  writeRaw(&namesLength, sizeof namesLength, f.fd);
  writeColumn(index.names, f.fd);
  const uint64_t lowersLength = index.lowers.size();
  writeRaw(&lowersLength, sizeof lowersLength, f.fd);
  writeColumn(index.lowers, f.fd);
  std::string tail;
  put<uint32_t>(tail, static_cast<uint32_t>(index.rootIndices.size()));
  for (int32_t r : index.rootIndices) put<int32_t>(tail, r);
  writeRaw(tail.data(), tail.size(), f.fd);

  if (::fsync(f.fd) != 0) throw std::system_error(errno, std::generic_category(), "fsync");
  if (::rename(tmp.c_str(), path.c_str()) != 0) throw Error(3, "Не удалось заменить файл индекса");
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
  if (!r.value(ver) || ver != version) return nullptr;

  uint32_t volumeCount = 0;
  if (!r.value(volumeCount) || volumeCount > maxVolumes) return nullptr;
  auto idx = std::make_shared<FileIndex>();
  idx->volumes.reserve(volumeCount);
  for (uint32_t k = 0; k < volumeCount; ++k) {
    Volume v;
    uint8_t net = 0, avail = 0;
    if (!r.string(v.id) || !r.string(v.mount) || !r.string(v.name) || !r.string(v.fileSystem) ||
        !r.string(v.source) || !r.value(net) || !r.value(avail))
      return nullptr;
    v.isNetwork = net == 1;
    v.isAvailable = avail == 1;
    idx->volumes.push_back(std::move(v));
  }

  uint32_t n = 0;
  if (!r.value(n) || n > maxEntries) return nullptr;
  std::vector<int32_t> parents, mtimes;
  std::vector<uint32_t> nameOff;
  std::vector<uint16_t> nameLen;
  std::vector<uint8_t> flags, vol, kinds;
  std::vector<int64_t> sizes;
  std::vector<char> names, lowers;
  if (!r.column(n, parents) || !r.column(n, nameOff) || !r.column(n, nameLen) || !r.column(n, flags) ||
      !r.column(n, vol) || !r.column(n, sizes) || !r.column(n, mtimes) || !r.column(n, kinds))
    return nullptr;
  uint64_t namesLength = 0, lowersLength = 0;
  if (!r.value(namesLength) || namesLength > maxNameBytes || !r.column(namesLength, names)) return nullptr;
  if (!r.value(lowersLength) || lowersLength > maxNameBytes || !r.column(lowersLength, lowers)) return nullptr;
  uint32_t rootCount = 0;
  std::vector<int32_t> roots;
  if (!r.value(rootCount) || rootCount > maxVolumes || !r.column(rootCount, roots)) return nullptr;

  // Cross-checks, one pass: names inside both byte columns and in append
  // order, known kinds and volumes, parents before their children.
  uint32_t lastOff = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t end = uint64_t{nameOff[i]} + nameLen[i];
    if (end > namesLength || end > lowersLength) return nullptr;
    if (nameOff[i] < lastOff) return nullptr;
    lastOff = nameOff[i];
    if (kinds[i] > maxKind) return nullptr;
    if (vol[i] >= volumeCount) return nullptr;
    const int32_t p = parents[i];
    if (p < -1 || p >= static_cast<int64_t>(i)) return nullptr;
  }
  // One root index per volume, each -1 or a root entry of its own volume.
  if (rootCount != volumeCount) return nullptr;
  for (uint32_t k = 0; k < rootCount; ++k) {
    const int32_t ri = roots[k];
    if (ri == -1) continue;
    if (ri < 0 || static_cast<uint32_t>(ri) >= n) return nullptr;
    if (!(flags[static_cast<size_t>(ri)] & FileIndex::flagRoot) || vol[static_cast<size_t>(ri)] != k) return nullptr;
  }

  idx->parents.assign(std::move(parents));
  idx->nameOff.assign(std::move(nameOff));
  idx->nameLen.assign(std::move(nameLen));
  idx->flags.assign(std::move(flags));
  idx->vol.assign(std::move(vol));
  idx->sizes.assign(std::move(sizes));
  idx->mtimes.assign(std::move(mtimes));
  idx->kinds.assign(std::move(kinds));
  idx->names.assign(std::move(names));
  idx->lowers.assign(std::move(lowers));
  idx->rootIndices = std::move(roots);
  return idx;
}

}  // namespace Snapshot
