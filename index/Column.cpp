/*
 * Keeps the books for large columns. A memory file grows in 64 KiB blocks, with a use count per
 * block and a free list. Columns take runs of blocks, retain them when copied, detach shared
 * blocks before writing and release them when dropped. Regions reserve address space into which
 * the blocks are mapped.
 */
#include "index/Column.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace column {

namespace {
// Blocks with at least one use, summed over every file; blockBytesInUse scales the count by the
// block size.
std::atomic<int64_t> blocksInUse{0};

off_t offsetOf(uint64_t block) { return static_cast<off_t>(block * kBlockBytes); }
}  // namespace

int64_t blockBytesInUse() { return blocksInUse.load() * static_cast<int64_t>(kBlockBytes); }

std::shared_ptr<BlockFile> BlockFile::create() {
  // A memory file counts against the file-size limit (ulimit -f) like any
  // other file: under a limit the columns stay on the heap, where growing
  // can never fail halfway for that reason.
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return nullptr;
  const int fd = memfd_create("vantrel-column", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  std::shared_ptr<BlockFile> f(new BlockFile);
  f->fd_ = fd;
  return f;
}

BlockFile::~BlockFile() {
  size_t live = 0;
  for (uint32_t u : uses_) live += u > 0 ? 1 : 0;
  blocksInUse -= static_cast<int64_t>(live);
  if (fd_ >= 0) close(fd_);
}

int64_t BlockFile::allocateLocked(size_t n) {
  // Only single-block requests reuse freed blocks, because a run must be consecutive. Larger runs
  // extend the file: with fileBlocks_ 10 and n 3, the file grows to 13 blocks and 10 is returned.
  if (n == 1 && !free_.empty()) {
    const uint32_t b = free_.back();
    free_.pop_back();
    uses_[b] = 1;
    ++blocksInUse;
    return b;
  }
  const size_t first = fileBlocks_;
  if (first + n > UINT32_MAX) return -1;
  if (ftruncate(fd_, offsetOf(first + n)) != 0) return -1;
  fileBlocks_ = first + n;
  uses_.resize(fileBlocks_, 1);
  blocksInUse += static_cast<int64_t>(n);
  return static_cast<int64_t>(first);
}

int64_t BlockFile::allocateRun(size_t n) {
  std::lock_guard lk(mu_);
  return allocateLocked(n);
}

void BlockFile::retain(const std::vector<uint32_t>& blocks) {
  std::lock_guard lk(mu_);
  for (uint32_t b : blocks) ++uses_[b];
}

void BlockFile::release(const uint32_t* blocks, size_t n) {
  std::lock_guard lk(mu_);
  for (size_t k = 0; k < n; ++k) {
    const uint32_t b = blocks[k];
    // A block already at zero is skipped. At its last use, punching a hole frees its memory while
    // the file size stays the same, so the offsets of other blocks still hold.
    if (uses_[b] == 0 || --uses_[b] > 0) continue;
    --blocksInUse;
    fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, offsetOf(b), static_cast<off_t>(kBlockBytes));
    free_.push_back(b);
  }
}

bool BlockFile::isShared(uint32_t block) {
  std::lock_guard lk(mu_);
  return uses_[block] > 1;
}

bool BlockFile::detach(uint32_t& block, char* at) {
  // Runs with mu_ held, since detachAll takes the lock. A block used only here is written in
  // place.
  if (uses_[block] <= 1) return true;
  const int64_t fresh = allocateLocked(1);
  if (fresh < 0) return false;
  // The fresh block gets the bytes as this mapping sees them, then takes the
  // old block's place in it; other mappings keep the old block.
  size_t done = 0;
  while (done < kBlockBytes) {
    const ssize_t w = pwrite(fd_, at + done, kBlockBytes - done, offsetOf(static_cast<uint64_t>(fresh)) + static_cast<off_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      uses_[static_cast<size_t>(fresh)] = 0;
      --blocksInUse;
      free_.push_back(static_cast<uint32_t>(fresh));
      return false;
    }
    done += static_cast<size_t>(w);
  }
  // MAP_FIXED puts the fresh block over the old pages at the same address, so the column's pointer
  // stays valid.
  if (mmap(at, kBlockBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd_, offsetOf(static_cast<uint64_t>(fresh))) ==
      MAP_FAILED) {
    uses_[static_cast<size_t>(fresh)] = 0;
    --blocksInUse;
    free_.push_back(static_cast<uint32_t>(fresh));
    return false;
  }
  --uses_[block];
  block = static_cast<uint32_t>(fresh);
  return true;
}

bool BlockFile::detachAll(uint32_t* blocks, size_t n, char* base) {
  std::lock_guard lk(mu_);
  for (size_t k = 0; k < n; ++k)
    if (!detach(blocks[k], base + k * kBlockBytes)) return false;
  return true;
}

Region Region::reserve(size_t bytes) {
  Region r;
  // PROT_NONE with MAP_NORESERVE reserves address space only. A failure returns a region whose
  // base is null.
  void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return r;
  r.base = static_cast<char*>(p);
  r.bytes = bytes;
  return r;
}

void Region::unmap() {
  if (base) munmap(base, bytes);
  base = nullptr;
  bytes = 0;
}

bool Region::map(int fd, const std::vector<uint32_t>& blocks, size_t from, size_t to) {
  size_t k = from;
  while (k < to) {
    size_t run = 1;
    while (k + run < to && blocks[k + run] == blocks[k] + run) ++run;
    if (mmap(base + k * kBlockBytes, run * kBlockBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd,
             offsetOf(blocks[k])) == MAP_FAILED)
      return false;
    k += run;
  }
  return true;
}

}  // namespace column
