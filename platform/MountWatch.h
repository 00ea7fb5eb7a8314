#pragma once
// Tells when the mount table changes (a disk plugged in, a share mounted or
// unmounted), from the kernel's priority signal on /proc/self/mountinfo.
#include <functional>
#include <thread>

namespace platform {

class MountWatch {
 public:
  // Calls onChange on the watch's own thread after each change.
  explicit MountWatch(std::function<void()> onChange);
  ~MountWatch();
  MountWatch(const MountWatch&) = delete;
  MountWatch& operator=(const MountWatch&) = delete;
  bool isRunning() const { return thread_.joinable(); }

 private:
  void loop();
  std::function<void()> onChange_;
  int fd_ = -1;
  int stopFd_ = -1;
  std::thread thread_;
};

}  // namespace platform
