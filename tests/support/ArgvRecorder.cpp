/*
 * Records each start of a shell script written beside the records and reads back what the script
 * saw. The constructor writes the script and makes it executable. Each run builds its record in
 * "rec-<pid>.tmp" and renames it once complete. wait() polls for a name without ".tmp", reads the
 * argument files from 1 up to the first gap, plus the cwd, pid, session id and descriptor files.
 * It then deletes that record so the next wait finds the next run.
 */
#include "support/ArgvRecorder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/TempDir.h"

namespace {

// printf '%s' writes each argument without an added newline, and the final mv gives the finished
// record its name in one step, so a reader never sees half a record.
const char kScript[] = R"(#!/bin/sh
d=$(dirname -- "$0")
t="$d/rec-$$.tmp"
mkdir "$t" || exit 1
i=0
for a in "$@"; do
  i=$((i+1))
  printf '%s' "$a" > "$t/$i"
done
pwd -P > "$t/cwd"
echo $$ > "$t/pid"
cut -d' ' -f6 /proc/$$/stat > "$t/sid"
ls /proc/$$/fd > "$t/fds"
mv "$t" "$d/rec-$$"
)";

bool exists(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0;
}

std::string trimmedLine(const std::string& s) {
  const size_t end = s.find('\n');
  return end == std::string::npos ? s : s.substr(0, end);
}

// A finished record folder, "rec-<pid>" without ".tmp".
std::optional<std::string> findRecord(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    // The prefix test plus the ".tmp" exclusion skips runs still writing; with several finished
    // records, readdir order picks one.
    if (n.rfind("rec-", 0) == 0 && n.find(".tmp") == std::string::npos) {
      found = dir + "/" + n;
      break;
    }
  }
  closedir(d);
  return found;
}

// Removes one level only, since records hold plain files.
void removeTree(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d) {
    while (const dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") unlink((dir + "/" + n).c_str());
    }
    closedir(d);
  }
  rmdir(dir.c_str());
}

}  // namespace

ArgvRecorder::ArgvRecorder(const std::string& dir) : dir_(dir), program_(dir + "/rec.sh") {
  std::ofstream(program_, std::ios::binary) << kScript;
  chmod(program_.c_str(), 0755);
}

std::optional<ArgvRecorder::Run> ArgvRecorder::wait(double timeoutSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  std::optional<std::string> rec;
  // The deadline is checked only after a failed look, so a record already present is returned even
  // with a zero time-out.
  while (!(rec = findRecord(dir_))) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Run run;
  // Numbering stops at the first missing file, so empty arguments still count: a, "", b gives
  // files 1 to 3 and args {"a", "", "b"}.
  for (int i = 1; exists(*rec + "/" + std::to_string(i)); ++i) run.args.push_back(readFile(*rec + "/" + std::to_string(i)));
  run.cwd = trimmedLine(readFile(*rec + "/cwd"));
  run.pid = static_cast<pid_t>(std::stol(readFile(*rec + "/pid")));
  run.sid = static_cast<pid_t>(std::stol(readFile(*rec + "/sid")));
  std::istringstream fds(readFile(*rec + "/fds"));
  for (int fd; fds >> fd;) run.fds.push_back(fd);
  removeTree(*rec);
  return run;
}

bool waitUntilGone(pid_t pid, double timeoutSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  const std::string proc = "/proc/" + std::to_string(pid);
  // /proc/<pid> stays while the process is a zombie, so this waits for reaping, not just exit.
  while (exists(proc)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}
