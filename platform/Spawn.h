#pragma once
// A child process started from an argument list (never through a shell), so
// that paths handed to it stay data. It is stopped through a pidfd, which
// cannot reach another process that inherited a recycled pid.
#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

namespace platform {

// How spawnChild starts a program.
struct SpawnOptions {
  std::string workDir;  // empty: this process's folder
  // In a session of its own, standard output on /dev/null as well: a program
  // started for the user that may outlive this process.
  bool detach = false;
};

// Starts argv[0] (a path with a slash, else looked up in PATH) with the
// arguments as they are, standard input and error on /dev/null, standard
// output inherited unless detached, no descriptor above 2 inherited, signal
// mask and dispositions at their defaults. Returns 0 and the child's pid, or
// the errno of the failed start (also when the program cannot be executed).
// The caller reaps the child.
int spawnChild(const std::vector<std::string>& argv, const SpawnOptions& options, pid_t& pid);

class ChildProcess {
 public:
  ChildProcess() = default;
  // A child still running is terminated and waited for.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts the program as spawnChild does (not detached) in the working
  // folder. Returns 0 or the errno of the failed start.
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
