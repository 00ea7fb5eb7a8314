#pragma once
// A column of fixed-width values: one contiguous array for readers (data(),
// size()), and copies that cost next to nothing to take and stay stable while
// the original goes on changing.
//
// A small column lives on the heap and a copy copies it (a few hundred
// kilobytes at most: an instant). A large column lives in a memory file cut
// into blocks of 64 KiB, mapped one after the other into a reserved stretch
// of address space. A copy maps the same blocks into a stretch of its own and
// counts them as shared; whoever writes into a shared block first gets a
// fresh block with the same bytes mapped in its place (copy-on-write by
// block), so a change after a copy costs one block, never the column, and
// growing never moves what is already there.
//
// One column (with all its copies) may be used from several threads as long
// as each column object is used by one thread at a time; the block counts are
// kept under a lock.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// Leaves new elements of trivial types uninitialised on resize: the buffers
// are always written right after they grow, and zeroing hundreds of megabytes
// first would cost as much as the write itself.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  DefaultInitAllocator() = default;
  template <class U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}  // NOLINT
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <class T>
using ColumnVector = std::vector<T, DefaultInitAllocator<T>>;

namespace column {

constexpr size_t kBlockBytes = size_t{64} << 10;

// The memory file behind one large column and its copies: its blocks and how
// many mappings use each.
class BlockFile {
 public:
  // Null when the system offers no memory files, or a file-size limit is
  // set (the column then stays on the heap).
  static std::shared_ptr<BlockFile> create();
  ~BlockFile();
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;

  int fd() const { return fd_; }
  // n fresh blocks in a row (one use each); returns the first, or -1.
  int64_t allocateRun(size_t n);
  void retain(const std::vector<uint32_t>& blocks);
  // Gives up one use of each; a block nobody uses returns its memory.
  void release(const uint32_t* blocks, size_t n);
  // Replaces a block in use elsewhere too by a private copy of its bytes,
  // mapped at `at` in place of the old one; the block numbers are updated.
  // False when the system refused (memory exhausted).
  bool detach(uint32_t& block, char* at);
  bool isShared(uint32_t block);
  // The blocks of [first, first+n) that are in use elsewhere, made private.
  bool detachAll(uint32_t* blocks, size_t n, char* base);

 private:
  BlockFile() = default;
  int64_t allocateLocked(size_t n);
  std::mutex mu_;
  int fd_ = -1;
  std::vector<uint32_t> uses_;
  std::vector<uint32_t> free_;
  size_t fileBlocks_ = 0;
};

// A reserved stretch of address space with blocks mapped into it.
struct Region {
  char* base = nullptr;
  size_t bytes = 0;
  static Region reserve(size_t bytes);
  void unmap();
  // Maps blocks[k] at base + k * kBlockBytes for k in [from, to), one call
  // per run of consecutive blocks.
  bool map(int fd, const std::vector<uint32_t>& blocks, size_t from, size_t to);
};

// Columns up to this size stay on the heap.
inline size_t heapLimitBytes = size_t{1} << 20;
// The memory files can be switched off (tests of the heap form).
inline bool blockFilesEnabled = true;

// Bytes of the blocks in use by all large columns (shared blocks once).
int64_t blockBytesInUse();

}  // namespace column

template <class T>
class Column {
  static_assert(std::is_trivially_copyable_v<T>);
  static_assert(column::kBlockBytes % sizeof(T) == 0);

 public:
  using Vec = ColumnVector<T>;

  Column() = default;
  Column(Vec v) : heap_(std::move(v)) { ptr_ = heap_.data(); size_ = heap_.size(); }  // NOLINT
  Column(const Column& o) { copyFrom(o); }
  Column(Column&& o) noexcept { swap(o); }
  Column& operator=(const Column& o) {
    if (this != &o) {
      Column c(o);
      swap(c);
    }
    return *this;
  }
  Column& operator=(Column&& o) noexcept {
    if (this != &o) {
      Column c(std::move(o));
      swap(c);
    }
    return *this;
  }
  ~Column() { dropLarge(); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return file_ ? blocks_.size() * perBlock : heap_.capacity(); }
  const T* data() const { return ptr_; }
  const T& operator[](size_t i) const { return ptr_[i]; }
  const T& back() const { return ptr_[size_ - 1]; }
  const T* begin() const { return ptr_; }
  const T* end() const { return ptr_ + size_; }
  // Whether the column lives in a memory file (shared by block with copies).
  bool inBlocks() const { return file_ != nullptr; }
  bool operator==(const Column& o) const {
    return size_ == o.size_ && (size_ == 0 || std::memcmp(ptr_, o.ptr_, size_ * sizeof(T)) == 0);
  }

  // Writable access to [from, to): blocks shared with a copy are made
  // private first. The pointer is to the whole column (index from 0) and
  // holds until the next change of size or capacity.
  T* mutRange(size_t from, size_t to) {
    if (file_ && to > from && mayShare_) {
      const size_t b0 = from * sizeof(T) / column::kBlockBytes;
      const size_t b1 = ((to * sizeof(T)) + column::kBlockBytes - 1) / column::kBlockBytes;
      if (!file_->detachAll(blocks_.data() + b0, b1 - b0, region_.base + b0 * column::kBlockBytes))
        throw std::bad_alloc();
    }
    return file_ ? reinterpret_cast<T*>(region_.base) : heap_.data();
  }
  void set(size_t i, const T& x) { mutRange(i, i + 1)[i] = x; }

  // Extends the column by n elements and returns the first of them, not yet
  // written.
  T* grow(size_t n) {
    reserveAtLeast(size_ + n);
    T* p;
    if (file_) {
      p = mutRange(size_, size_ + n) + size_;
    } else {
      heap_.resize(size_ + n);
      ptr_ = heap_.data();
      p = heap_.data() + size_;
    }
    size_ += n;
    return p;
  }
  void push_back(const T& x) { *grow(1) = x; }
  void append(const T* p, size_t n) {
    if (n) std::memcpy(static_cast<void*>(grow(n)), p, n * sizeof(T));
  }
  template <class C>
  void appendAll(const C& c) {
    append(c.data(), c.size());
  }
  void appendFill(size_t n, const T& x) { std::fill_n(grow(n), n, x); }

  // Makes room for at least n elements, growing geometrically so that many
  // small appends stay linear overall.
  void reserveAtLeast(size_t n) {
    if (capacity() >= n) return;
    reserveExactly(std::max(n, capacity() + capacity() / 2));
  }
  // Reserves exactly n (for sizing from a known final count).
  void reserveExactly(size_t n) {
    if (capacity() >= n) return;
    if (!file_ && (n * sizeof(T) <= column::heapLimitBytes || !toBlocks(n))) {
      heap_.reserve(n);
      ptr_ = heap_.data();
      return;
    }
    if (file_ && !growBlocks(n)) throw std::bad_alloc();
  }
  // Replaces the contents.
  void assign(Vec v) {
    Column c(std::move(v));
    if (c.size_ * sizeof(T) > column::heapLimitBytes) c.reserveExactly(c.size_);
    swap(c);
  }

  void swap(Column& o) noexcept {
    std::swap(heap_, o.heap_);
    std::swap(file_, o.file_);
    std::swap(region_, o.region_);
    std::swap(blocks_, o.blocks_);
    std::swap(ptr_, o.ptr_);
    std::swap(size_, o.size_);
    std::swap(mayShare_, o.mayShare_);
  }

 private:
  static constexpr size_t perBlock = column::kBlockBytes / sizeof(T);

  void copyFrom(const Column& o) {
    size_ = o.size_;
    if (!o.file_) {
      heap_ = o.heap_;
      ptr_ = heap_.data();
      return;
    }
    // Only the blocks that hold elements are shared; the copy's own room
    // ends there.
    std::vector<uint32_t> used(o.blocks_.begin(), o.blocks_.begin() + static_cast<long>(blocksFor(o.size_)));
    column::Region r = column::Region::reserve(std::max<size_t>(used.size(), 1) * column::kBlockBytes);
    if (!r.base || !r.map(o.file_->fd(), used, 0, used.size())) {
      r.unmap();
      // No room for another mapping: a plain copy still keeps the copy
      // correct.
      heap_.assign(o.ptr_, o.ptr_ + o.size_);
      ptr_ = heap_.data();
      return;
    }
    o.file_->retain(used);
    file_ = o.file_;
    region_ = r;
    blocks_ = std::move(used);
    ptr_ = reinterpret_cast<T*>(region_.base);
    mayShare_ = true;
    o.mayShare_ = true;
  }

  static size_t blocksFor(size_t n) { return (n + perBlock - 1) / perBlock; }

  // Moves a heap column into blocks with room for n elements.
  bool toBlocks(size_t n) {
    if (!column::blockFilesEnabled) return false;
    auto f = column::BlockFile::create();
    if (!f) return false;
    Column c;
    c.file_ = std::move(f);
    if (!c.growBlocks(n)) return false;
    if (size_) std::memcpy(c.region_.base, heap_.data(), size_ * sizeof(T));
    c.size_ = size_;
    swap(c);
    return true;
  }

  bool growBlocks(size_t n) {
    const size_t want = blocksFor(n);
    const size_t have = blocks_.size();
    if (want <= have) return true;
    const size_t bytes = want * column::kBlockBytes;
    if (region_.bytes < bytes) {
      // A larger stretch of address space, with room to grow into; what is
      // mapped moves along, its bytes stay in the file.
      column::Region r = column::Region::reserve(std::max(bytes * 2, size_t{64} << 20));
      if (!r.base) return false;
      if (!r.map(file_->fd(), blocks_, 0, have)) {
        r.unmap();
        return false;
      }
      region_.unmap();
      region_ = r;
    }
    const int64_t first = file_->allocateRun(want - have);
    if (first < 0) return false;
    for (size_t k = have; k < want; ++k) blocks_.push_back(static_cast<uint32_t>(first + static_cast<int64_t>(k - have)));
    if (!region_.map(file_->fd(), blocks_, have, want)) {
      file_->release(blocks_.data() + have, want - have);
      blocks_.resize(have);
      return false;
    }
    ptr_ = reinterpret_cast<T*>(region_.base);
    return true;
  }

  void dropLarge() {
    if (!file_) return;
    region_.unmap();
    file_->release(blocks_.data(), blocks_.size());
    file_.reset();
    blocks_.clear();
  }

  Vec heap_;
  std::shared_ptr<column::BlockFile> file_;
  column::Region region_;
  std::vector<uint32_t> blocks_;
  T* ptr_ = nullptr;
  size_t size_ = 0;
  // A copy was taken from or made of this column: writes check the blocks.
  mutable bool mayShare_ = false;
};
