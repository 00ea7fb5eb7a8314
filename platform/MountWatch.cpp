#include "platform/MountWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {

namespace {
// Reading the table to its end re-arms the kernel's change signal.
void drain(int fd) {
  char buf[8192];
  lseek(fd, 0, SEEK_SET);
  while (read(fd, buf, sizeof buf) > 0) {
  }
}
}  // namespace

MountWatch::MountWatch(std::function<void()> onChange) : onChange_(std::move(onChange)) {
  fd_ = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd_ < 0 || stopFd_ < 0) return;
  drain(fd_);
  thread_ = std::thread([this] { loop(); });
}

MountWatch::~MountWatch() {
  if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
    // Dropped from its own callback: the loop must not touch this object
    // again, so leave its descriptors open and let the thread end with the
    // process.
    thread_.detach();
    return;
  }
  if (thread_.joinable()) {
    const uint64_t one = 1;
    if (write(stopFd_, &one, sizeof one) < 0) {
    }
    thread_.join();
  }
  if (fd_ >= 0) close(fd_);
  if (stopFd_ >= 0) close(stopFd_);
}

void MountWatch::loop() {
  for (;;) {
    pollfd fds[2] = {{fd_, POLLPRI, 0}, {stopFd_, POLLIN, 0}};
    const int n = poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (fds[0].revents & (POLLPRI | POLLERR)) {
      drain(fd_);
      if (onChange_) onChange_();
    }
  }
}

}  // namespace platform
