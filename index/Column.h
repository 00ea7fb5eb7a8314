#pragma once
// A copy-on-write column: copies share one buffer until either side changes
// it, so a stable copy of a multi-gigabyte index costs nothing to take.
// Readers get a plain contiguous array (data(), size()).
#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// Leaves new elements of trivial types uninitialised on resize: a column is
// always written right after it grows (a merge, a snapshot read), and zeroing
// hundreds of megabytes first would cost as much as the write itself.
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

// The storage of one column.
template <class T>
using ColumnVector = std::vector<T, DefaultInitAllocator<T>>;

template <class T>
class Column {
 public:
  using Vec = ColumnVector<T>;

  Column() : v_(std::make_shared<Vec>()) {}
  Column(Vec v) : v_(std::make_shared<Vec>(std::move(v))) {}  // NOLINT

  size_t size() const { return v_->size(); }
  bool empty() const { return v_->empty(); }
  size_t capacity() const { return v_->capacity(); }
  const T* data() const { return v_->data(); }
  const T& operator[](size_t i) const { return (*v_)[i]; }
  const T& back() const { return v_->back(); }
  auto begin() const { return v_->cbegin(); }
  auto end() const { return v_->cend(); }
  const Vec& vec() const { return *v_; }

  // Mutable access; detaches from any copy first.
  Vec& mut() {
    if (v_.use_count() > 1) {
      v_ = std::make_shared<Vec>(*v_);
    } else {
      // The last other owner may have released the buffer on another thread;
      // order its reads before our writes.
      std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *v_;
  }
  void set(size_t i, const T& x) { mut()[i] = x; }
  void push_back(const T& x) { mut().push_back(x); }
  void assign(Vec v) { v_ = std::make_shared<Vec>(std::move(v)); }

  // Makes room for at least n elements, growing geometrically so that many
  // small appends stay linear overall.
  void reserveAtLeast(size_t n) {
    auto& v = mut();
    if (v.capacity() >= n) return;
    v.reserve(std::max(n, v.capacity() + v.capacity() / 2));
  }
  // Reserves exactly n (for sizing from a known final count).
  void reserveExactly(size_t n) {
    auto& v = mut();
    if (v.capacity() < n) v.reserve(n);
  }

 private:
  std::shared_ptr<Vec> v_;
};
