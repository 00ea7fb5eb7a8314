#include "platform/Diary.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>

#include "platform/Paths.h"

namespace Diary {

namespace {
std::mutex gMu;
std::string* gPath = nullptr;
}  // namespace

const std::string& path() {
  std::lock_guard lk(gMu);
  if (!gPath) gPath = new std::string(platform::supportDir() + "/app.log");
  return *gPath;
}

void setPathForTesting(const std::string& p) {
  std::lock_guard lk(gMu);
  delete gPath;
  gPath = new std::string(p);
}

void log(std::string_view message) {
  const std::string file = path();
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char stamp[16];
  snprintf(stamp, sizeof stamp, "%02d:%02d:%02d ", local.tm_hour, local.tm_min, local.tm_sec);
  std::string line = stamp;
  line.append(message);
  line.push_back('\n');

  // O_APPEND makes each write land at the end; the lock keeps our own lines
  // from ever splitting a short write between threads. O_CREAT without
  // O_TRUNC never replaces an existing log.
  std::lock_guard lk(gMu);
  const int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  size_t off = 0;
  while (off < line.size()) {
    const ssize_t w = write(fd, line.data() + off, line.size() - off);
    if (w < 0) {
      if (errno == EINTR) continue;
      break;
    }
    off += static_cast<size_t>(w);
  }
  close(fd);
}

}  // namespace Diary

namespace Memory {

namespace {
// Reads "Key:   123 kB" lines of /proc/self/status; -1 when absent.
int64_t statusKilobytes(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) return std::strtoll(line.c_str() + prefix.size(), nullptr, 10);
  }
  return -1;
}
}  // namespace

int64_t footprintBytes() {
  const int64_t anon = statusKilobytes("RssAnon");
  if (anon < 0) return -1;
  const int64_t swap = statusKilobytes("VmSwap");
  // Large index columns live in memory files: resident shared memory that
  // is as much the process's own as its anonymous memory.
  const int64_t shmem = statusKilobytes("RssShmem");
  return (anon + (swap > 0 ? swap : 0) + (shmem > 0 ? shmem : 0)) * 1024;
}

int64_t residentBytes() {
  const int64_t rss = statusKilobytes("VmRSS");
  return rss < 0 ? -1 : rss * 1024;
}

std::string format(uint64_t b) {
  double v = static_cast<double>(b);
  const char* unit = "Б";
  if (b >= 1024) {
    v /= 1024;
    unit = "КБ";
    if (v >= 1024) {
      v /= 1024;
      unit = "МБ";
      if (v >= 1024) {
        v /= 1024;
        unit = "ГБ";
      }
    }
  }
  char buf[64];
  snprintf(buf, sizeof buf, "%.0f %s", v, unit);
  return buf;
}

std::string footprint() {
  const int64_t b = footprintBytes();
  if (b < 0) return "—";
  return format(static_cast<uint64_t>(b));
}

}  // namespace Memory
