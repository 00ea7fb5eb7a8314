#pragma once
// A copy-on-write column: copies share one buffer until either side changes
// it, so a stable copy of a multi-gigabyte index costs nothing to take.
// Readers get a plain contiguous array (data(), size()).
#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

template <class T>
class Column {
 public:
  Column() : v_(std::make_shared<std::vector<T>>()) {}
  Column(std::vector<T> v) : v_(std::make_shared<std::vector<T>>(std::move(v))) {}  // NOLINT

  size_t size() const { return v_->size(); }
  bool empty() const { return v_->empty(); }
  size_t capacity() const { return v_->capacity(); }
  const T* data() const { return v_->data(); }
  const T& operator[](size_t i) const { return (*v_)[i]; }
  const T& back() const { return v_->back(); }
  auto begin() const { return v_->cbegin(); }
  auto end() const { return v_->cend(); }
  const std::vector<T>& vec() const { return *v_; }

  // Mutable access; detaches from any copy first.
  std::vector<T>& mut() {
    if (v_.use_count() > 1) {
      v_ = std::make_shared<std::vector<T>>(*v_);
    } else {
      // The last other owner may have released the buffer on another thread;
      // order its reads before our writes.
      std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *v_;
  }
  void set(size_t i, const T& x) { mut()[i] = x; }
  void push_back(const T& x) { mut().push_back(x); }
  void assign(std::vector<T> v) { v_ = std::make_shared<std::vector<T>>(std::move(v)); }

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
  std::shared_ptr<std::vector<T>> v_;
};
