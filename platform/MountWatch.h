#pragma once
// Tells when the mount table changes (a disk plugged in, a share mounted or
// unmounted), from the kernel's priority signal on /proc/self/mountinfo.
#include <functional>
#include <memory>
#include <thread>

namespace platform {

class MountWatch {
 public:
  // Calls onChange on the watch's own thread after each change. The watch
  // may be destroyed from inside onChange; it is then never called again.
  explicit MountWatch(std::function<void()> onChange);
  ~MountWatch();
  MountWatch(const MountWatch&) = delete;
  MountWatch& operator=(const MountWatch&) = delete;
  bool isRunning() const { return thread_.joinable(); }

 private:
  // Shared with the thread, which may outlive the watch when the watch is
  // dropped from its own callback.
  struct State;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace platform
