/*
 * Wraps POSIX calls for folder listings, extended attributes, links and times, and drives the file
 * operations' seams. seams() hands out one process-wide FileOpsSeams. Rival and CrossDevice set
 * its parts in their constructors and clear them in their destructors. inChild and inPrivateTmpfs
 * run work in a forked child, so exits and mounts stay out of the test process.
 */
#include "support/FsHelpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>

namespace fstest {

std::set<std::string> names(const std::string& dir) {
  std::set<std::string> out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (const dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.insert(e->d_name);
  closedir(d);
  return out;
}

bool hasTemporary(const std::string& dir) {
  for (const auto& n : names(dir))
    if (n.rfind(".vantrel-", 0) == 0) return true;
  return false;
}

bool setAttr(const std::string& path, const std::string& name, const std::string& value) {
  return setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
}

std::string getAttr(const std::string& path, const std::string& name) {
  char buf[4096];
  const ssize_t n = getxattr(path.c_str(), name.c_str(), buf, sizeof buf);
  return n < 0 ? std::string("<none>") : std::string(buf, static_cast<size_t>(n));
}

std::string readLink(const std::string& path) {
  char buf[4096];
  // readlink adds no terminator; the length n bounds the string.
  const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
  return n < 0 ? std::string("<none>") : std::string(buf, static_cast<size_t>(n));
}

void setTimes(const std::string& path, long seconds) {
  const timespec ts[2] = {{seconds, 0}, {seconds, 0}};
  // AT_SYMLINK_NOFOLLOW sets a link's own times; access and modification get the same second.
  utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW);
}

platform::FileOpsSeams& seams() {
  // Created once and kept for the process's life; each call installs it again.
  static platform::FileOpsSeams* s = new platform::FileOpsSeams;
  platform::setFileOpsSeams(s);
  return *s;
}

Rival::Rival(std::set<std::string> watched) : watched_(std::move(watched)) {
  // The name is erased before the attempt, so only its first creation is beaten; O_EXCL leaves an
  // existing file alone and taken_ uncounted.
  seams().beforeCreate = [this](int dirFd, const std::string& name) {
    if (!watched_.count(name)) return;
    watched_.erase(name);
    const int fd = openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      (void)!write(fd, "rival", 5);
      close(fd);
      ++taken_;
    }
  };
}

// Clears the hook, which captures this.
Rival::~Rival() { seams().beforeCreate = nullptr; }

CrossDevice::CrossDevice() { seams().forceCrossDevice = true; }

CrossDevice::~CrossDevice() { seams().forceCrossDevice = false; }

int inChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid < 0) return -2;
  // _exit skips the parent's atexit handlers and stdio flushes; only the low 8 bits of body's
  // result survive.
  if (pid == 0) _exit(body());
  int status = 0;
  // Retries until waitpid succeeds, for example after an interrupting signal.
  while (waitpid(pid, &status, 0) < 0) {
  }
  // A child ended by a signal maps to 100 + its number: SIGKILL (9) gives 109.
  if (!WIFEXITED(status)) return 100 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

int inPrivateTmpfs(const std::string& dir, const std::function<int()>& body, const std::string& options) {
  const std::string data = options.empty() ? "mode=0755" : "mode=0755," + options;
  const int r = inChild([&] {
    // Making every mount private first keeps the tmpfs from propagating to the parent's namespace;
    // 255 marks a failed setup.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 255;
    if (mount("vantrel-test", dir.c_str(), "tmpfs", 0, data.c_str()) != 0) return 255;
    return body();
  });
  // A body that itself returns 255 also reads as -1.
  return r == 255 ? -1 : r;
}

}  // namespace fstest
