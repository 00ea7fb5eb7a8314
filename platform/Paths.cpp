#include "platform/Paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace platform {

std::string homeDir() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir)
    return result->pw_dir;
  return "/";
}

bool makeDirs(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  struct stat st{};
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const auto slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) makeDirs(path.substr(0, slash), mode);
  if (mkdir(path.c_str(), mode) == 0 || errno == EEXIST) return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  return false;
}

namespace {
std::string xdgDir(const char* var, const char* fallbackBelowHome) {
  if (const char* v = std::getenv(var); v && v[0] == '/') return v;
  return homeDir() + fallbackBelowHome;
}

std::string privateDir(const std::string& base) {
  const std::string dir = base + "/vantrel";
  struct stat st{};
  if (stat(dir.c_str(), &st) != 0) {
    makeDirs(base, 0700);
    mkdir(dir.c_str(), 0700);
  } else if (S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) != 0) {
    // It lists every file name of the user: keep it private even when an
    // older run or another tool made it with a wider mode.
    chmod(dir.c_str(), 0700);
  }
  return dir;
}
}  // namespace

unsigned fileCreationMask() {
  if (FILE* f = fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && fgets(line, sizeof line, f)) found = sscanf(line, "Umask: %o", &mask) == 1;
    fclose(f);
    if (found) return mask & 0777;
  }
  const mode_t mask = umask(022);
  umask(mask);
  return mask & 0777;
}

std::string dataHome() { return xdgDir("XDG_DATA_HOME", "/.local/share"); }

std::string configHome() { return xdgDir("XDG_CONFIG_HOME", "/.config"); }

std::string supportDir() { return privateDir(dataHome()); }

std::string configDir() { return privateDir(configHome()); }

}  // namespace platform
