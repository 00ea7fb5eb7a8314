#include "app/UnixSignals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace {
int gFds[2] = {-1, -1};

void onSignal(int signo) {
  const int saved = errno;
  const unsigned char b = static_cast<unsigned char>(signo);
  // Nothing else is safe here; a full pipe only loses a repeated signal.
  [[maybe_unused]] const ssize_t n = ::write(gFds[0], &b, 1);
  errno = saved;
}
}  // namespace

UnixSignals::UnixSignals(QObject* parent) : QObject(parent) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gFds) != 0) {
    qWarning("vantrel: no socket pair for signals; SIGTERM and SIGINT end the process at once");
    return;
  }
  notifier_ = new QSocketNotifier(gFds[1], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    unsigned char b = 0;
    while (::read(gFds[1], &b, 1) == 1) emit received(b);
  });
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

UnixSignals::~UnixSignals() {
  // The handlers stay: a signal during the rest of the exit is still only
  // noted, never fatal halfway through a save.
}
