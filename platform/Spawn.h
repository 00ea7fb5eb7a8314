#pragma once
// A child process started from an argument list (never through a shell), so
// that paths handed to it stay data. It is stopped through a pidfd, which
// cannot reach another process that inherited a recycled pid.
#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

namespace platform {

class ChildProcess {
 public:
  ChildProcess() = default;
  // A child still running is terminated and waited for.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv[0] (a path with a slash, else looked up in PATH) in the
  // working folder, standard input from /dev/null, standard error discarded,
  // standard output inherited, signal mask and dispositions at their
  // defaults. Returns 0 or the errno of the failed start (also when the
  // program cannot be executed).
  int start(const std::vector<std::string>& argv, const std::string& workDir);

  // Waits for the child's end: its exit status, or -1 when a signal ended it
  // (or nothing was started).
  int wait();

  // Asks the child to end (SIGTERM). Safe from any thread, also while another
  // one waits, and after the end.
  void terminate();

 private:
  std::mutex mu_;
  pid_t pid_ = -1;
  int pidfd_ = -1;
  bool reaped_ = true;
};

}  // namespace platform
