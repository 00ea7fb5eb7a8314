/*
 * Starts programs from an argument vector with posix_spawn and tracks one child through
 * ChildProcess. spawnChild sets up the child's descriptors, working folder and signal state. start
 * records the pid and a pidfd under mu_. wait blocks in waitpid without the lock and then marks
 * the child reaped, and terminate signals only while reaped_ is false. The destructor ends a child
 * that was never waited for before it closes the pidfd.
 */
#include "platform/Spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace platform {

namespace {
// Through syscall(): the C library's own declarations lack C linkage in
// some versions.
int pidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }
int pidfdSignal(int fd, int sig) { return static_cast<int>(syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0)); }
}  // namespace

ChildProcess::~ChildProcess() {
  bool running;
  {
    std::lock_guard lk(mu_);
    running = !reaped_;
  }
  // The lock is already released here, because terminate and wait take mu_ themselves.
  if (running) {
    terminate();
    wait();
  }
  if (pidfd_ >= 0) close(pidfd_);
}

int spawnChild(const std::vector<std::string>& argv, const SpawnOptions& options, pid_t& pid) {
  if (argv.empty() || argv[0].empty()) return EINVAL;
  std::vector<char*> args;
  // posix_spawn wants char* entries; the strings of argv outlive the call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (options.detach) posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // Descriptors 0 and 2, and 1 when detached, point at /dev/null; every descriptor from 3 up is
  // closed in the child.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  if (!options.workDir.empty()) posix_spawn_file_actions_addchdir_np(&fa, options.workDir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // Without these flags the mask and the default set above would be ignored.
  posix_spawnattr_setflags(&attr, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                     (options.detach ? POSIX_SPAWN_SETSID : 0)));

  const bool hasSlash = argv[0].find('/') != std::string::npos;
  const int rc = hasSlash ? posix_spawn(&pid, args[0], &fa, &attr, args.data(), environ)
                          : posix_spawnp(&pid, args[0], &fa, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  return rc;
}

int ChildProcess::start(const std::vector<std::string>& argv, const std::string& workDir) {
  pid_t pid = -1;
  const int rc = spawnChild(argv, {workDir, false}, pid);
  if (rc != 0) return rc;
  // This may be -1; terminate then falls back to kill.
  const int fd = pidfdOpen(pid);
  std::lock_guard lk(mu_);
  pid_ = pid;
  pidfd_ = fd;
  reaped_ = false;
  return 0;
}

int ChildProcess::wait() {
  pid_t pid;
  {
    std::lock_guard lk(mu_);
    if (reaped_) return -1;
    pid = pid_;
  }
  int status = 0;
  // Blocking without mu_ lets terminate send its signal meanwhile; EINTR is retried.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      status = -1;
      break;
    }
  }
  std::lock_guard lk(mu_);
  // This is set even when waitpid failed, so later waits return -1 and terminate sends nothing.
  reaped_ = true;
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

void ChildProcess::terminate() {
  std::lock_guard lk(mu_);
  if (reaped_) return;
  if (pidfd_ >= 0)
    pidfdSignal(pidfd_, SIGTERM);
  else
    kill(pid_, SIGTERM);  // no pidfd: the child is not reaped yet, so its pid is still its own
}

}  // namespace platform
