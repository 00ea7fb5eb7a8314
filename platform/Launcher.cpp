#include "platform/Launcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/Spawn.h"

namespace platform {
namespace {

bool isExecutableFile(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string errorText(int error) {
  char buf[256];
  // The GNU strerror_r: returns the text, which may or may not sit in buf.
  return strerror_r(error, buf, sizeof buf);
}

std::string findProgram(std::string_view name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string_view::npos) {
    std::string path(name);
    return isExecutableFile(path) ? path : std::string();
  }
  const char* env = std::getenv("PATH");
  const std::string_view dirs = env ? env : "/usr/local/bin:/usr/bin:/bin";
  size_t i = 0;
  while (i <= dirs.size()) {
    size_t j = dirs.find(':', i);
    if (j == std::string_view::npos) j = dirs.size();
    const std::string_view dir = dirs.substr(i, j - i);
    i = j + 1;
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate(dir);
    if (candidate.back() != '/') candidate += '/';
    candidate += name;
    if (isExecutableFile(candidate)) return candidate;
  }
  return {};
}

std::string launchDetached(const std::vector<std::string>& argv, const std::string& workingDir) {
  if (argv.empty() || argv[0].empty()) return errorText(EINVAL);
  // A path is tried as it is, so the system says why it cannot run (not
  // executable, no such file); a bare name must be found on $PATH first.
  const std::string program = argv[0].find('/') != std::string::npos ? argv[0] : findProgram(argv[0]);
  if (program.empty()) return argv[0] + ": " + errorText(ENOENT);
  if (!workingDir.empty()) {
    // Said here, a missing folder is not mistaken for a missing program.
    const int fd = open(workingDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return workingDir + ": " + errorText(errno);
    close(fd);
  }

  std::vector<std::string> resolved = argv;
  resolved[0] = program;
  pid_t pid = -1;
  if (const int rc = spawnChild(resolved, {workingDir, true}, pid); rc != 0) return argv[0] + ": " + errorText(rc);

  // The program may run for hours; its exit status is only collected.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

std::string terminalProgram() {
  for (const char* name : {"x-terminal-emulator", "gnome-terminal", "konsole", "xfce4-terminal", "xterm"}) {
    std::string path = findProgram(name);
    if (!path.empty()) return path;
  }
  return {};
}

std::string codeEditorProgram() { return findProgram("code"); }

}  // namespace platform
