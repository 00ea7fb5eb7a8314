#pragma once
// vantrel-bench: one program, one subcommand per measure. Each subcommand
// registers itself here and ends its output with one key=value summary line.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct Args {
  std::map<std::string, std::string> options;  // --key value
  std::vector<std::string> positional;
  std::optional<std::string> get(const std::string& key) const;
  int64_t getInt(const std::string& key, int64_t fallback) const;
};

using Command = std::function<int(const Args&)>;

struct Register {
  Register(const char* name, const char* usage, Command cmd);
};

double nowSeconds();

// --entries N (default 1,000,000); nothing, after a message, when it is
// below the minimum.
std::optional<int64_t> entriesOption(const Args& args, int64_t minimum);

// A folder of this run's own for the files a measure makes, removed with
// everything in it when the program ends. It lies below the program's
// folder, in the build tree, because scans skip the temporary folder; only
// where that cannot be written does it fall back to the temporary folder.
const std::string& scratchDir();

class Stopwatch {
 public:
  Stopwatch() : t0_(std::chrono::steady_clock::now()) {}
  double seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count();
  }
  double ms() const { return seconds() * 1000.0; }

 private:
  std::chrono::steady_clock::time_point t0_;
};

// Percentile (0..100) of the values, nearest rank.
double percentile(std::vector<double> v, double p);

// Runs a command line (argument list, no shell) with stderr sent to
// /dev/null and stdout to the given file (default /dev/null; some tools stop
// early when they see their output is /dev/null); returns the wall time in
// seconds, or a negative value when it could not run or failed.
double timeProcess(const std::vector<std::string>& argv, const std::string& stdoutPath = "/dev/null");

// The real path of the folder given as --root; nothing (after printing the
// usage line or the error) when it is missing. Warns when the scan rules
// exclude the folder.
std::optional<std::string> rootFolder(const Args& args, const char* usage);

}  // namespace bench
