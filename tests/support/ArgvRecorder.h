#pragma once
// A stand-in program for launch tests: a small shell script that records how
// it was started (each argument in a file of its own, byte for byte, its
// working folder, process and session ids and open descriptors) in a folder
// beside itself, then exits.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

class ArgvRecorder {
 public:
  // Writes the script into dir (which may hold blanks or quotes).
  explicit ArgvRecorder(const std::string& dir);
  const std::string& program() const { return program_; }

  struct Run {
    std::vector<std::string> args;  // argv[1..]
    std::string cwd;
    pid_t pid = 0;
    pid_t sid = 0;
    std::vector<int> fds;  // the descriptors open in the script's shell
  };
  // Waits for one finished run (polling, up to the time-out) and returns
  // what it recorded, removing the record.
  std::optional<Run> wait(double timeoutSeconds = 60);

 private:
  std::string dir_;
  std::string program_;
};

// Waits until the process is gone entirely (reaped, not a zombie).
bool waitUntilGone(pid_t pid, double timeoutSeconds = 60);
