#include "platform/MountWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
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

struct MountWatch::State {
  std::function<void()> onChange;
  int fd = -1;
  int stopFd = -1;
  std::atomic<bool> dropped{false};
  ~State() {
    if (fd >= 0) close(fd);
    if (stopFd >= 0) close(stopFd);
  }
  void loop() {
    for (;;) {
      pollfd fds[2] = {{fd, POLLPRI, 0}, {stopFd, POLLIN, 0}};
      const int n = poll(fds, 2, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      if (fds[0].revents & (POLLPRI | POLLERR)) {
        drain(fd);
        if (onChange) onChange();
        if (dropped) return;
      }
    }
  }
};

MountWatch::MountWatch(std::function<void()> onChange) : state_(std::make_shared<State>()) {
  state_->onChange = std::move(onChange);
  state_->fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  state_->stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state_->fd < 0 || state_->stopFd < 0) return;
  drain(state_->fd);
  thread_ = std::thread([s = state_] { s->loop(); });
}

MountWatch::~MountWatch() {
  if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
    // Dropped from its own callback: the thread holds the shared state and
    // ends as soon as the callback returns.
    state_->dropped = true;
    thread_.detach();
    return;
  }
  if (thread_.joinable()) {
    const uint64_t one = 1;
    if (write(state_->stopFd, &one, sizeof one) < 0) {
    }
    thread_.join();
  }
}

}  // namespace platform
