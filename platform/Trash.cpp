#include "platform/Trash.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/Paths.h"
#include "platform/UniqueFd.h"

namespace platform {

namespace {

constexpr const char* kNoTrashText = "на этом диске нет доступной корзины";
constexpr const char* kGoneText = "в корзине этого объекта больше нет";

using Fd = UniqueFd;

// Which mount a name lies on: the mount id where the kernel gives one (bind
// mounts of one file system share a device but not a mount, and a rename
// between them fails), else the device.
struct MountKey {
  uint64_t id = 0;
  bool byMount = false;
  bool operator==(const MountKey&) const = default;
};

std::optional<MountKey> mountOf(int dirFd, const char* name, int flags) {
  struct statx sx{};
  if (statx(dirFd, name, flags | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) != 0) return std::nullopt;
  if (sx.stx_mask & STATX_MNT_ID) return MountKey{sx.stx_mnt_id, true};
  return MountKey{makedev(sx.stx_dev_major, sx.stx_dev_minor), false};
}

std::string homeTrashDir() {
  const char* data = std::getenv("XDG_DATA_HOME");
  const std::string base = data && data[0] == '/' ? data : homeDir() + "/.local/share";
  return base + "/Trash";
}

// A folder of the user inside `parent`, made 0700 when missing; never a link.
Fd ownFolder(int parent, const char* name, int& err) {
  if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) {
    err = errno;
    return Fd();
  }
  Fd fd(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.ok()) {
    err = errno == ELOOP ? ENOTDIR : errno;
    return fd;
  }
  struct stat st{};
  if (fstat(fd.get(), &st) != 0 || st.st_uid != geteuid()) {
    err = EACCES;
    return Fd();
  }
  return fd;
}

struct Place {
  Fd trash;             // the trash folder
  std::string path;     // its path
  std::string topdir;   // empty for the home trash (Path is absolute there)
};

// The mount's top folder: the highest folder of the real path that lies on
// the same mount as the item's folder.
std::string topOf(const std::string& realFolder, const MountKey& key) {
  std::string top = realFolder;
  std::string cur = realFolder;
  while (cur != "/") {
    cur = parentFolder(cur);
    const auto k = mountOf(AT_FDCWD, cur.c_str(), 0);
    if (!k || !(*k == key)) break;
    top = cur;
  }
  return top;
}

FsStatus findTrash(const std::string& homeTrash, const MountKey& key, const std::string& realFolder, Place& out) {
  // The home trash serves every item on its own mount.
  makeDirs(parentFolder(homeTrash), 0700);
  mkdir(homeTrash.c_str(), 0700);
  Fd home(open(homeTrash.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (home.ok()) {
    const auto k = mountOf(home.get(), "", AT_EMPTY_PATH);
    if (k && *k == key) {
      out.trash = std::move(home);
      out.path = homeTrash;
      return {};
    }
  }
  const std::string top = topOf(realFolder, key);
  Fd topFd(open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!topFd.ok()) return FsStatus::fail(errno, kNoTrashText);
  const std::string uid = std::to_string(geteuid());
  int err = 0;
  // $topdir/.Trash: shared by the users of the disk, only when it is a real
  // folder with the sticky bit.
  Fd shared(openat(topFd.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st{};
  if (shared.ok() && fstat(shared.get(), &st) == 0 && (st.st_mode & S_ISVTX)) {
    Fd mine = ownFolder(shared.get(), uid.c_str(), err);
    if (mine.ok()) {
      out.trash = std::move(mine);
      out.path = joinPath(top, ".Trash/" + uid);
      out.topdir = top;
      return {};
    }
  }
  err = 0;
  const std::string own = ".Trash-" + uid;
  Fd mine = ownFolder(topFd.get(), own.c_str(), err);
  if (!mine.ok()) return FsStatus::fail(err, std::string(kNoTrashText) + " (" + reasonText(err) + ")");
  const auto k = mountOf(mine.get(), "", AT_EMPTY_PATH);
  if (!k || !(*k == key)) return FsStatus::fail(EXDEV, kNoTrashText);
  out.trash = std::move(mine);
  out.path = joinPath(top, own);
  out.topdir = top;
  return {};
}

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The k-th name tried in the trash: the item's own name, then "name 2.ext"
// and so on, cut so that "<name>.trashinfo" stays within 255 bytes.
std::string trashName(const std::string& name, int k) {
  std::string stem = name, ext;
  const auto dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= 16) {
    stem = name.substr(0, dot);
    ext = name.substr(dot);
  }
  const std::string suffix = k > 1 ? " " + std::to_string(k) : "";
  const size_t room = 255 - std::string_view(".trashinfo").size();
  if (stem.size() + suffix.size() + ext.size() > room) {
    size_t keep = room - suffix.size() - ext.size();
    while (keep > 0 && isContinuation(static_cast<unsigned char>(stem[keep]))) --keep;
    stem.resize(keep);
  }
  return stem + suffix + ext;
}

std::string deletionDate() {
  const time_t now = time(nullptr);
  struct tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

bool writeAll(int fd, const std::string& s) {
  for (size_t off = 0; off < s.size();) {
    const ssize_t n = write(fd, s.data() + off, s.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    off += static_cast<size_t>(n);
  }
  return true;
}

// The absolute path of an item as its folder's real path plus its name.
std::optional<std::string> realItemPath(const std::string& path) {
  char* real = realpath(parentFolder(path).c_str(), nullptr);
  if (!real) return std::nullopt;
  std::string out = joinPath(real, lastComponent(path));
  free(real);
  return out;
}

// The Path line of a .trashinfo, resolved to an absolute path.
std::optional<std::string> infoPath(const std::string& text, const std::string& trashDir) {
  bool inGroup = false;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() == '[') {
      inGroup = line == "[Trash Info]";
      continue;
    }
    if (!inGroup || line.substr(0, 5) != "Path=") continue;
    auto decoded = Trash::decodePath(line.substr(5));
    if (!decoded || decoded->empty()) return std::nullopt;
    if ((*decoded)[0] == '/') return decoded;
    // Relative to the top of the mount the trash belongs to.
    std::string top = parentFolder(trashDir);
    if (lastComponent(top) == ".Trash") top = parentFolder(top);
    return joinPath(top, *decoded);
  }
  return std::nullopt;
}

}  // namespace

Trash::Trash(std::string homeTrash) : homeTrash_(std::move(homeTrash)) {}

std::string Trash::encodePath(std::string_view path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> Trash::decodePath(std::string_view value) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out += value[i];
      continue;
    }
    if (i + 2 >= value.size()) return std::nullopt;
    const int hi = digit(value[i + 1]);
    const int lo = digit(value[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  if (out.find('\0') != std::string::npos) return std::nullopt;
  return out;
}

Trash::Outcome Trash::moveToTrash(const std::string& path) const {
  Outcome out;
  const std::string name(lastComponent(path));
  if (name.empty() || name == "." || name == ".." || name == "/") {
    out.status = FsStatus::fail(EINVAL);
    return out;
  }
  const std::string folder = parentFolder(path);
  Fd parent(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent.ok()) {
    out.status = FsStatus::fail(errno);
    return out;
  }
  struct stat st{};
  if (fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    out.status = FsStatus::fail(errno);
    return out;
  }
  const auto key = mountOf(parent.get(), "", AT_EMPTY_PATH);
  const auto real = realItemPath(path);
  if (!key || !real) {
    out.status = FsStatus::fail(errno ? errno : ENOENT);
    return out;
  }
  Place place;
  if (FsStatus s = findTrash(homeTrash_.empty() ? homeTrashDir() : homeTrash_, *key, parentFolder(*real), place);
      !s.ok()) {
    out.status = std::move(s);
    return out;
  }
  int err = 0;
  Fd files = ownFolder(place.trash.get(), "files", err);
  Fd info = files.ok() ? ownFolder(place.trash.get(), "info", err) : Fd();
  if (!files.ok() || !info.ok()) {
    out.status = FsStatus::fail(err, "корзина недоступна: " + reasonText(err));
    return out;
  }
  std::string recorded = *real;
  if (!place.topdir.empty()) {
    recorded = place.topdir == "/" ? real->substr(1) : real->substr(place.topdir.size() + 1);
  }
  const std::string content =
      "[Trash Info]\nPath=" + encodePath(recorded) + "\nDeletionDate=" + deletionDate() + "\n";
  for (int k = 1; k <= 10000; ++k) {
    const std::string cand = trashName(name, k);
    const std::string infoName = cand + ".trashinfo";
    // The .trashinfo comes first and is made exclusively: it reserves the
    // name in the trash.
    notifyBeforeCreate(info.get(), infoName);
    Fd fd(openat(info.get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.ok()) {
      if (errno == EEXIST) continue;
      out.status = FsStatus::fail(errno, "корзина недоступна: " + reasonText(errno));
      return out;
    }
    if (!writeAll(fd.get(), content)) {
      const int e = errno;
      unlinkat(info.get(), infoName.c_str(), 0);
      out.status = FsStatus::fail(e);
      return out;
    }
    const int e = renameNoReplace(parent.get(), name, files.get(), cand);
    if (e == 0) {
      out.trashedPath = joinPath(place.path, "files/" + cand);
      return out;
    }
    unlinkat(info.get(), infoName.c_str(), 0);
    if (e != EEXIST) {
      out.status = FsStatus::fail(e);
      return out;
    }
  }
  out.status = FsStatus::fail(EEXIST, kNoTrashText);
  return out;
}

FsStatus Trash::restore(const std::string& trashedPath, const std::string& original, const Transfer& how) const {
  const std::string filesDir = parentFolder(trashedPath);
  if (lastComponent(filesDir) != "files") return FsStatus::fail(ENOENT, kGoneText);
  const std::string trashDir = parentFolder(filesDir);
  const std::string infoFile = joinPath(trashDir, "info/" + std::string(lastComponent(trashedPath)) + ".trashinfo");
  Fd fd(open(infoFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.ok()) return FsStatus::fail(ENOENT, kGoneText);
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
    if (text.size() > (64u << 10)) break;
  }
  const auto named = infoPath(text, trashDir);
  const auto wanted = realItemPath(original);
  if (!wanted) return FsStatus::fail(errno ? errno : ENOENT);
  // Emptied or restored by someone else, perhaps with another item trashed
  // under the same name since: only the item the record names comes back.
  if (!named || *named != *wanted || probeName(trashedPath) != 0) return FsStatus::fail(ENOENT, kGoneText);
  if (const int e = probeName(original); e != ENOENT) return FsStatus::fail(e == 0 ? EEXIST : e);
  MoveStatus m = moveItem(trashedPath, original, how);
  // A copy back from another disk whose trashed source could not be removed
  // keeps its record, so what is left in the trash stays restorable.
  if (!m.ok()) return m;
  unlink(infoFile.c_str());
  return {};
}

}  // namespace platform
