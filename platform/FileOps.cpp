#include "platform/FileOps.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/CopyNotes.h"
#include "platform/UniqueFd.h"

namespace platform {

const char* const kInsideItselfText = "папку нельзя положить внутрь неё самой";

std::string reasonText(int err) {
  switch (err) {
    case EACCES: return "нет прав доступа";
    case EPERM: return "операция не разрешена";
    case ENOENT: return "файл или папка не найдены";
    case ENOSPC: return "на диске нет свободного места";
    case EDQUOT: return "превышена дисковая квота";
    case EROFS: return "диск доступен только для чтения";
    case ENAMETOOLONG: return "слишком длинное имя";
    case EBUSY: return "файл или папка заняты";
    case EIO: return "ошибка ввода-вывода";
    case EEXIST: return "такое имя уже занято";
    case ENOTDIR: return "это не папка";
    case EISDIR: return "это папка";
    case ENOTEMPTY: return "папка не пуста";
    case EXDEV: return "нельзя перенести на другой диск";
    case ELOOP: return "слишком много символических ссылок";
    case EFBIG: return "файл слишком велик";
    case EMFILE:
    case ENFILE: return "открыто слишком много файлов";
    case ENOMEM: return "не хватает памяти";
    case ETXTBSY: return "файл занят";
    case EMLINK: return "слишком много ссылок";
    case EOPNOTSUPP: return "не поддерживается файловой системой";
    case EINVAL: return "недопустимая операция";
    case ECANCELED: return "остановлено";
    case ESTALE: return "сетевой файл больше недоступен";
    case ENOTCONN:
    case EHOSTDOWN:
    case ETIMEDOUT: return "сетевой диск не отвечает";
    default: break;
  }
  char buf[256];
  return strerror_r(err, buf, sizeof buf);
}

namespace {

std::atomic<FileOpsSeams*> gSeams{nullptr};

using Fd = UniqueFd;

Fd openFolder(const std::string& path) {
  return Fd(open(path.empty() ? "/" : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool cancelled(const Transfer& how) { return how.cancelled && how.cancelled->load(std::memory_order_relaxed); }

// State of one tree copy.
struct Copy {
  const Transfer& how;
  std::vector<std::pair<dev_t, ino_t>> open;  // source folders on the current path
  dev_t topDev = 0;
  ino_t topIno = 0;
  bool haveTop = false;
  bool madeTop = false;  // the item's own copy exists (and must go on failure)
  std::string rel;       // path of the entry being copied, relative to the item
  void made() {
    if (rel.empty()) madeTop = true;
  }
};

FsStatus failAt(const Copy& c, int err, std::string text = {}) {
  if (text.empty()) text = reasonText(err);
  if (c.rel.find('/') != std::string::npos && err != ECANCELED) text += " (" + c.rel + ")";
  return FsStatus::fail(err, std::move(text));
}

constexpr size_t kChunk = 16u << 20;  // a cancel is seen within one chunk

FsStatus copyData(int in, int out, Copy& c) {
  bool kernelCopy = true;
  std::vector<char> buf;
  for (;;) {
    if (cancelled(c.how)) return FsStatus::fail(ECANCELED);
    if (FileOpsSeams* seams = gSeams.load(std::memory_order_acquire); seams && seams->beforeChunk) seams->beforeChunk();
    ssize_t n;
    if (kernelCopy) {
      n = copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)) {
        kernelCopy = false;
        continue;
      }
    } else {
      if (buf.empty()) buf.resize(1u << 20);
      n = read(in, buf.data(), buf.size());
      for (ssize_t off = 0; n > 0 && off < n;) {
        const ssize_t w = write(out, buf.data() + off, static_cast<size_t>(n - off));
        if (w < 0) {
          if (errno == EINTR) continue;
          return failAt(c, errno);
        }
        off += w;
      }
    }
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      return failAt(c, errno);
    }
  }
}

// Tags and other user.* attributes. A target that cannot hold them (ENOTSUP)
// does not stop the copy.
FsStatus copyUserAttributes(int in, int out, Copy& c) {
  ssize_t len = flistxattr(in, nullptr, 0);
  if (len <= 0) return {};
  std::vector<char> names(static_cast<size_t>(len));
  len = flistxattr(in, names.data(), names.size());
  if (len <= 0) return {};
  std::vector<char> value;
  for (size_t i = 0; i < static_cast<size_t>(len);) {
    const char* name = names.data() + i;
    i += std::strlen(name) + 1;
    if (std::strncmp(name, "user.", 5) != 0) continue;
    ssize_t v = fgetxattr(in, name, nullptr, 0);
    if (v < 0) continue;
    value.resize(static_cast<size_t>(v) + 1);
    v = fgetxattr(in, name, value.data(), value.size());
    if (v < 0) continue;
    if (fsetxattr(out, name, value.data(), static_cast<size_t>(v), 0) != 0) {
      if (errno == ENOTSUP || errno == EPERM) return {};
      return failAt(c, errno);
    }
  }
  return {};
}

// Owner, mode, attributes and times of a finished copy.
FsStatus finish(int in, int out, const struct stat& st, Copy& c) {
  mode_t mode = st.st_mode & 07777;
  if (c.how.isMove) {
    if (fchown(out, st.st_uid, st.st_gid) != 0) mode &= 01777;
  } else {
    mode &= 01777;
  }
  if (fchmod(out, mode) != 0) return failAt(c, errno);
  if (FsStatus s = copyUserAttributes(in, out, c); !s.ok()) return s;
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (futimens(out, times) != 0) return failAt(c, errno);
  if (c.how.isMove && fsync(out) != 0 && errno != EINVAL) return failAt(c, errno);
  return {};
}

FsStatus copyEntry(int srcDir, const std::string& name, int dstDir, const std::string& dstName, Copy& c);

// Opens the regular file to copy from.
FsStatus openSource(int srcDir, const std::string& name, Copy& c, Fd& in, struct stat& st) {
  // O_NONBLOCK: should the entry have turned into a FIFO since it was
  // looked at, the open must not wait for a writer.
  in = Fd(openat(srcDir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!in.ok()) return failAt(c, errno);
  if (fstat(in.get(), &st) != 0) return failAt(c, errno);
  if (!S_ISREG(st.st_mode)) return failAt(c, EINVAL, "особый файл изменился во время копирования");
  fcntl(in.get(), F_SETFL, 0);
  return {};
}

// The contents and then owner, mode, attributes and times.
FsStatus fill(int in, int out, const struct stat& st, Copy& c) {
  FsStatus s = copyData(in, out, c);
  if (s.ok()) s = finish(in, out, st, c);
  return s;
}

FsStatus copyFile(int srcDir, const std::string& name, int dstDir, const std::string& dstName, Copy& c) {
  Fd in;
  struct stat st{};
  if (FsStatus s = openSource(srcDir, name, c, in, st); !s.ok()) return s;
  notifyBeforeCreate(dstDir, dstName);
  Fd out(openat(dstDir, dstName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.ok()) return failAt(c, errno);
  c.made();
  return fill(in.get(), out.get(), st, c);
}

FsStatus copyFolder(int srcDir, const std::string& name, int dstDir, const std::string& dstName, Copy& c) {
  Fd src(openat(srcDir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!src.ok()) return failAt(c, errno);
  struct stat st{};
  if (fstat(src.get(), &st) != 0) return failAt(c, errno);
  // A folder met again on its own path (a bind mount of a parent inside the
  // tree), or the copy being made, would make the copy endless.
  for (const auto& [dev, ino] : c.open)
    if (dev == st.st_dev && ino == st.st_ino) return failAt(c, ELOOP, kInsideItselfText);
  if (c.haveTop && st.st_dev == c.topDev && st.st_ino == c.topIno) return failAt(c, ELOOP, kInsideItselfText);

  notifyBeforeCreate(dstDir, dstName);
  if (mkdirat(dstDir, dstName.c_str(), 0700) != 0) return failAt(c, errno);
  c.made();
  Fd dst(openat(dstDir, dstName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dst.ok()) return failAt(c, errno);
  if (!c.haveTop) {
    struct stat dt{};
    if (fstat(dst.get(), &dt) == 0) {
      c.topDev = dt.st_dev;
      c.topIno = dt.st_ino;
      c.haveTop = true;
    }
  }

  const int listFd = dup(src.get());
  if (listFd < 0) return failAt(c, errno);
  DIR* dir = fdopendir(listFd);
  if (!dir) {
    const int e = errno;
    close(listFd);
    return failAt(c, e);
  }
  c.open.emplace_back(st.st_dev, st.st_ino);
  const size_t relSize = c.rel.size();
  FsStatus s;
  for (;;) {
    errno = 0;
    const dirent* e = readdir(dir);
    if (!e) {
      if (errno != 0) s = failAt(c, errno);
      break;
    }
    const std::string child = e->d_name;
    if (child == "." || child == "..") continue;
    if (cancelled(c.how)) {
      s = FsStatus::fail(ECANCELED);
      break;
    }
    c.rel += '/';
    c.rel += child;
    s = copyEntry(src.get(), child, dst.get(), child, c);
    c.rel.resize(relSize);
    if (!s.ok()) break;
  }
  closedir(dir);
  c.open.pop_back();
  if (s.ok()) s = finish(src.get(), dst.get(), st, c);
  return s;
}

FsStatus copyEntry(int srcDir, const std::string& name, int dstDir, const std::string& dstName, Copy& c) {
  struct stat st{};
  if (fstatat(srcDir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return failAt(c, errno);
  if (S_ISREG(st.st_mode)) return copyFile(srcDir, name, dstDir, dstName, c);
  if (S_ISDIR(st.st_mode)) return copyFolder(srcDir, name, dstDir, dstName, c);
  if (S_ISLNK(st.st_mode)) {
    std::string target(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 256, '\0');
    for (;;) {
      const ssize_t n = readlinkat(srcDir, name.c_str(), target.data(), target.size());
      if (n < 0) return failAt(c, errno);
      if (static_cast<size_t>(n) < target.size()) {
        target.resize(static_cast<size_t>(n));
        break;
      }
      target.resize(target.size() * 2);
    }
    notifyBeforeCreate(dstDir, dstName);
    if (symlinkat(target.c_str(), dstDir, dstName.c_str()) != 0) return failAt(c, errno);
    c.made();
  } else if (S_ISFIFO(st.st_mode)) {
    // Made anew, never opened: opening a FIFO would wait for a writer.
    notifyBeforeCreate(dstDir, dstName);
    if (mkfifoat(dstDir, dstName.c_str(), 0600) != 0) return failAt(c, errno);
    c.made();
    mode_t mode = st.st_mode & 07777;
    if (!c.how.isMove || fchownat(dstDir, dstName.c_str(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW) != 0)
      mode &= 01777;
    if (fchmodat(dstDir, dstName.c_str(), mode, 0) != 0) return failAt(c, errno);
  } else {
    // Sockets and devices are refused and never opened.
    return failAt(c, ENOTSUP, "сокеты и устройства не копируются: «" + (c.rel.empty() ? name : c.rel.substr(1)) + "»");
  }
  if (S_ISLNK(st.st_mode) && c.how.isMove)
    fchownat(dstDir, dstName.c_str(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (utimensat(dstDir, dstName.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return failAt(c, errno);
  return {};
}

// Files without a name (O_TMPFILE) can be given one: through /proc, or with
// the capability that links a descriptor itself.
bool unnamedFilesLinkable() {
  static const bool linkable = access("/proc/self/fd", X_OK) == 0;
  const FileOpsSeams* seams = gSeams.load(std::memory_order_acquire);
  return linkable && !(seams && seams->refuseUnnamed.load());
}

// Gives the unnamed file its name; EEXIST when the name is taken (nothing is
// ever replaced).
int linkUnnamed(int fd, int dir, const std::string& name) {
  notifyBeforeCreate(dir, name);
  char proc[48];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, proc, dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  const int e = errno;
  if (e == ENOENT && linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  return e;
}

// A whole copy waiting for its place in the target folder. A file grows
// without a name where the file system allows it, so a copy cut short by a
// crash leaves nothing at all; anything else grows under a hidden name that
// is noted (see CopyNotes) until it is placed or removed. A copy never placed
// is removed when this goes.
struct Staged {
  int dir = -1;
  Fd unnamed;
  std::string temp;
  CopyNote note;

  Staged() = default;
  Staged(const Staged&) = delete;
  Staged& operator=(const Staged&) = delete;
  ~Staged() {
    if (!temp.empty()) removeTree(dir, temp);
  }
  // 0, EEXIST when the name is taken, or the errno of the failure.
  int place(const std::string& name) {
    if (unnamed.ok()) {
      const int e = linkUnnamed(unnamed.get(), dir, name);
      if (e == 0) unnamed = Fd();
      return e;
    }
    const int e = renameNoReplace(dir, temp, dir, name);
    if (e == 0) temp.clear();
    return e;
  }
};

// Copies srcDir/name into dstDir (the folder dstFolder) as a staged copy. On
// failure nothing of the copy is left.
FsStatus stage(int srcDir, const std::string& name, int dstDir, const std::string& dstFolder, const Transfer& how,
               Staged& out) {
  out.dir = dstDir;
  struct stat st{};
  if (fstatat(srcDir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return FsStatus::fail(errno);
  if (S_ISREG(st.st_mode) && unnamedFilesLinkable()) {
    Fd file(openat(dstDir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (file.ok()) {
      Copy c{how};
      Fd in;
      struct stat from{};
      FsStatus s = openSource(srcDir, name, c, in, from);
      if (s.ok()) s = fill(in.get(), file.get(), from, c);
      if (s.ok()) out.unnamed = std::move(file);
      return s;
    }
    // Only a file system without unnamed files is a reason to go on by name.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return FsStatus::fail(errno);
  }
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string temp = newPartialCopyName();
    CopyNote note(dstFolder, temp);
    Copy c{how};
    FsStatus s = copyEntry(srcDir, name, dstDir, temp, c);
    if (s.ok()) {
      out.temp = temp;
      out.note = std::move(note);
      return s;
    }
    // Only what this copy made is removed: a temporary name found taken
    // belongs to someone else, and another one is tried.
    if (c.madeTop) removeTree(dstDir, temp);
    if (s.err != EEXIST || c.madeTop) return s;
  }
  return FsStatus::fail(EEXIST);
}

struct Split {
  Fd dir;
  std::string name;
};

Split openParent(const std::string& path) {
  Split s;
  s.name = std::string(lastComponent(path));
  s.dir = openFolder(parentFolder(path));
  return s;
}

}  // namespace

void setFileOpsSeams(FileOpsSeams* seams) { gSeams.store(seams, std::memory_order_release); }

void notifyBeforeCreate(int dirFd, const std::string& name) {
  if (FileOpsSeams* s = gSeams.load(std::memory_order_acquire); s && s->beforeCreate) s->beforeCreate(dirFd, name);
}

int probeName(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0 ? 0 : errno;
}

std::string_view lastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string parentFolder(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string joinPath(std::string_view folder, std::string_view name) {
  std::string out(folder);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  if (out != "/") out += '/';
  out += name;
  return out;
}

int renameNoReplace(int fromDir, const std::string& fromName, int toDir, const std::string& toName) {
  notifyBeforeCreate(toDir, toName);
  const FileOpsSeams* seams = gSeams.load(std::memory_order_acquire);
  const bool refused = seams && seams->refuseNoReplace.load();
  if (!refused && renameat2(fromDir, fromName.c_str(), toDir, toName.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (!refused && errno != EINVAL) return errno;
  // The file system refuses the flag. A file gets its new name as a second
  // link (which fails when the name is taken) before the old one goes.
  struct stat st{};
  if (fstatat(fromDir, fromName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) {
    if (linkat(fromDir, fromName.c_str(), toDir, toName.c_str(), 0) == 0) {
      if (unlinkat(fromDir, fromName.c_str(), 0) == 0) return 0;
      const int e = errno;
      unlinkat(toDir, toName.c_str(), 0);
      return e;
    }
    if (errno == EEXIST || errno == EXDEV || errno == ENOENT || errno == EACCES || errno == EROFS || errno == ENOSPC)
      return errno;
  }
  // Folders, and files where links are refused: the name is looked at right
  // before the rename.
  if (fstatat(toDir, toName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return renameat(fromDir, fromName.c_str(), toDir, toName.c_str()) == 0 ? 0 : errno;
}

int renameNoReplace(const std::string& from, const std::string& to) {
  Split a = openParent(from);
  if (!a.dir.ok()) return errno;
  Split b = openParent(to);
  if (!b.dir.ok()) return errno;
  return renameNoReplace(a.dir.get(), a.name, b.dir.get(), b.name);
}

FsStatus copyItem(const std::string& source, const std::string& folder,
                  const std::function<std::string(int)>& candidate, int maxCandidates,
                  const Transfer& how, std::string& placedName) {
  Split src = openParent(source);
  if (!src.dir.ok()) return FsStatus::fail(errno);
  Fd dst = openFolder(folder);
  if (!dst.ok()) return FsStatus::fail(errno);
  // Find the first free name before copying, so that a copy that would find
  // no place is not made at all. Only ENOENT means free.
  int n = 1;
  for (;; ++n) {
    if (n > maxCandidates) return FsStatus::fail(EEXIST);
    const std::string name = candidate(n);
    if (name.empty()) return FsStatus::fail(EEXIST);
    struct stat st{};
    if (fstatat(dst.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
    if (errno != ENOENT) return FsStatus::fail(errno);
    break;
  }
  Staged staged;
  if (FsStatus s = stage(src.dir.get(), src.name, dst.get(), folder, how, staged); !s.ok()) return s;
  // Taken at the last moment: the next name.
  for (; n <= maxCandidates; ++n) {
    const std::string name = candidate(n);
    if (name.empty()) break;
    const int e = staged.place(name);
    if (e == 0) {
      placedName = name;
      return {};
    }
    if (e != EEXIST) return FsStatus::fail(e);
  }
  return FsStatus::fail(EEXIST);
}

MoveStatus moveItem(const std::string& from, const std::string& to, const Transfer& how) {
  MoveStatus out;
  Split src = openParent(from);
  if (!src.dir.ok()) {
    out.err = errno;
    return out;
  }
  Split dst = openParent(to);
  if (!dst.dir.ok()) {
    out.err = errno;
    return out;
  }
  const FileOpsSeams* seams = gSeams.load(std::memory_order_acquire);
  const int e = seams && seams->forceCrossDevice.load() ? EXDEV
                                                          : renameNoReplace(src.dir.get(), src.name, dst.dir.get(), dst.name);
  if (e != EXDEV) {
    out.err = e;
    return out;
  }
  // Another file system: copy, flush, place, and only then remove the source.
  struct stat st{};
  if (fstatat(dst.dir.get(), dst.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    out.err = EEXIST;
    return out;
  }
  if (errno != ENOENT) {
    out.err = errno;
    return out;
  }
  Transfer moving = how;
  moving.isMove = true;
  out.copied = true;
  Staged staged;
  if (FsStatus s = stage(src.dir.get(), src.name, dst.dir.get(), parentFolder(to), moving, staged); !s.ok()) {
    static_cast<FsStatus&>(out) = std::move(s);
    return out;
  }
  if (fsync(dst.dir.get()) != 0 && errno != EINVAL) {
    out.err = errno;
    return out;
  }
  if (const int r = staged.place(dst.name); r != 0) {
    out.err = r;
    return out;
  }
  fsync(dst.dir.get());
  if (const int r = removeTree(src.dir.get(), src.name); r != 0) {
    out.err = r;
    out.sourceLeft = true;
  }
  return out;
}

MoveStatus moveToFreeName(const std::string& source, const std::string& folder,
                          const std::function<std::string(int)>& candidate, int maxCandidates,
                          const Transfer& how, std::string& placedName) {
  MoveStatus out;
  Split src = openParent(source);
  Fd dst = openFolder(folder);
  if (!src.dir.ok() || !dst.ok()) {
    out.err = errno;
    return out;
  }
  const FileOpsSeams* seams = gSeams.load(std::memory_order_acquire);
  for (int n = 1; n <= maxCandidates; ++n) {
    const std::string name = candidate(n);
    if (name.empty()) break;
    const int e = seams && seams->forceCrossDevice.load() ? EXDEV
                                                            : renameNoReplace(src.dir.get(), src.name, dst.get(), name);
    if (e == 0) {
      placedName = name;
      return out;
    }
    if (e == EEXIST) continue;
    if (e != EXDEV) {
      out.err = e;
      return out;
    }
    // Another file system: a flushed copy under the first free name from
    // here on, then the source goes.
    Transfer moving = how;
    moving.isMove = true;
    out.copied = true;
    static_cast<FsStatus&>(out) = copyItem(
        source, folder, [&](int k) { return n - 1 + k <= maxCandidates ? candidate(n - 1 + k) : std::string(); },
        maxCandidates - n + 1, moving, placedName);
    if (!out.ok()) return out;
    fsync(dst.get());
    if (const int r = removeTree(src.dir.get(), src.name); r != 0) {
      out.err = r;
      out.sourceLeft = true;
    }
    return out;
  }
  out.err = EEXIST;
  return out;
}

int removeTree(int dirFd, const std::string& name) {
  if (unlinkat(dirFd, name.c_str(), 0) == 0) return 0;
  if (errno != EISDIR) return errno;
  const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    const int e = errno;
    close(fd);
    return e;
  }
  int first = 0;
  for (;;) {
    errno = 0;
    const dirent* e = readdir(dir);
    if (!e) {
      if (errno != 0 && first == 0) first = errno;
      break;
    }
    const std::string child = e->d_name;
    if (child == "." || child == "..") continue;
    const int r = removeTree(dirfd(dir), child);
    if (r != 0 && first == 0) first = r;
  }
  closedir(dir);
  if (unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0 && first == 0) first = errno;
  return first;
}

int removeTree(const std::string& path) {
  Split s = openParent(path);
  if (!s.dir.ok()) return errno;
  return removeTree(s.dir.get(), s.name);
}

bool isSameOrInside(const std::string& folder, const std::string& item) {
  struct stat it{};
  if (lstat(item.c_str(), &it) != 0 || !S_ISDIR(it.st_mode)) return false;
  Fd fd(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd.ok()) return false;
  struct stat cur{};
  if (fstat(fd.get(), &cur) != 0) return false;
  for (int depth = 0; depth < 4096; ++depth) {
    if (cur.st_dev == it.st_dev && cur.st_ino == it.st_ino) return true;
    Fd up(openat(fd.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!up.ok()) return false;
    struct stat next{};
    if (fstat(up.get(), &next) != 0) return false;
    if (next.st_dev == cur.st_dev && next.st_ino == cur.st_ino) return false;  // the root
    fd = std::move(up);
    cur = next;
  }
  return false;
}

}  // namespace platform
