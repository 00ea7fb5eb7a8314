/*
 * Keeps notes for copies that grow under a temporary name, so that a start after a crash can
 * remove them. A CopyNote writes one note file into the folder set by setCopyNotesFolder and
 * unlinks it when destroyed. At a start, copyNotesIn lists the leftover notes and sweepCopyNotes
 * removes each partial item they name, then the note. randomHex gives both note names and
 * partial-copy names their 16 hex digits, which isNoteName and isPartialCopyName check.
 */
#include "platform/CopyNotes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/FileOps.h"
#include "platform/Paths.h"
#include "platform/UniqueFd.h"

namespace platform {

namespace {

// Guards gFolder, which setCopyNotesFolder writes and each CopyNote reads.
std::mutex gMu;
std::string gFolder;

std::string randomHex() {
  unsigned char b[8] = {};
  // Used when getrandom fails or fills fewer than 8 bytes: the process id, a stack address and
  // clock() are mixed together to fill the bytes instead.
  if (getrandom(b, sizeof b, 0) != static_cast<ssize_t>(sizeof b)) {
    const uint64_t x = static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15ull ^
                       static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&b)) ^
                       static_cast<uint64_t>(clock());
    std::memcpy(b, &x, sizeof b);
  }
  static const char hex[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) {
    // High nibble first, so a byte 0x3c gives "3c".
    s += hex[c >> 4];
    s += hex[c & 15];
  }
  return s;
}

// Lowercase only, matching what randomHex writes.
bool isHex(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool isNoteName(std::string_view name) {
  constexpr std::string_view suffix = ".note";
  return name.size() == 16 + suffix.size() && name.substr(16) == suffix && isHex(name.substr(0, 16));
}

// The note's folder and item name; false when it is not one of ours.
bool readNote(int dirFd, const std::string& note, std::string& folder, std::string& name) {
  // O_NOFOLLOW and O_NONBLOCK keep a link or a pipe in the notes folder from being followed or
  // from blocking the open; fstat then demands a regular file of at most 65536 bytes.
  UniqueFd fd(openat(dirFd, note.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.ok()) return false;
  struct stat st{};
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 65536) return false;
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t r = read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  const auto nul = bytes.find('\0');
  // A note needs an absolute folder before its NUL, and the name after it must be a partial-copy
  // name, so the sweep never removes an item the copies did not name.
  if (nul == std::string::npos || nul == 0 || bytes[0] != '/') return false;
  folder = bytes.substr(0, nul);
  name = bytes.substr(nul + 1);
  return isPartialCopyName(name);
}

}  // namespace

void setCopyNotesFolder(const std::string& folder) {
  if (!folder.empty()) makeDirs(folder, 0700);
  std::lock_guard lk(gMu);
  gFolder = folder;
}

std::string newPartialCopyName() { return ".vantrel-" + randomHex() + ".part"; }

bool isPartialCopyName(const std::string& name) {
  constexpr std::string_view head = ".vantrel-", tail = ".part";
  const std::string_view n = name;
  // The form ".vantrel-", then 16 digits, then ".part": exactly 30 characters.
  if (n.size() == head.size() + 16 + tail.size() && n.substr(0, head.size()) == head &&
      n.substr(head.size() + 16) == tail)
    return isHex(n.substr(head.size(), 16));
  constexpr std::string_view archive = "vantrel-archive-";
  if (n.size() != archive.size() + 6 || n.substr(0, archive.size()) != archive) return false;
  for (char c : n.substr(archive.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

std::vector<std::string> copyNotesIn(const std::string& folder) {
  std::vector<std::string> out;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return out;
  while (const dirent* e = readdir(dir))
    if (isNoteName(e->d_name)) out.emplace_back(e->d_name);
  closedir(dir);
  return out;
}

int sweepCopyNotes(const std::string& folder, const std::vector<std::string>& notes) {
  UniqueFd notesDir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!notesDir.ok()) return 0;
  int removed = 0;
  for (const std::string& note : notes) {
    if (!isNoteName(note)) continue;
    std::string where, name;
    if (readNote(notesDir.get(), note, where, name)) {
      UniqueFd dir(open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      // A disk that is not there now may come back with the copy on it.
      if (!dir.ok() && errno != ENOENT && errno != ENOTDIR) continue;
      if (dir.ok()) {
        struct stat st{};
        if (fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
          if (removeTree(dir.get(), name) != 0) continue;  // tried again next time
          ++removed;
        }
      }
    }
    // Reached when the note is not ours, when its folder or item is gone, or when the item was
    // removed.
    unlinkat(notesDir.get(), note.c_str(), 0);
  }
  return removed;
}

CopyNote::CopyNote(const std::string& folder, const std::string& name) {
  std::string notes;
  {
    std::lock_guard lk(gMu);
    notes = gFolder;
  }
  // path_ stays empty, so the destructor unlinks nothing.
  if (notes.empty() || folder.empty()) return;
  // The folder as an absolute path: the sweep runs from another working
  // folder.
  std::string absolute = folder;
  if (absolute.front() != '/') {
    char* here = getcwd(nullptr, 0);
    if (!here) return;
    absolute = joinPath(here, folder);
    free(here);
  }
  const std::string path = notes + "/" + randomHex() + ".note";
  // O_EXCL fails rather than overwrite a note of the same name; the copy then goes ahead unnoted.
  UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.ok()) return;
  std::string bytes = absolute;
  bytes += '\0';
  bytes += name;
  // A short write unlinks the half-written note, so that a sweep never reads it.
  if (write(fd.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    unlink(path.c_str());
    return;
  }
  path_ = path;
}

CopyNote::~CopyNote() {
  if (!path_.empty()) unlink(path_.c_str());
}

CopyNote::CopyNote(CopyNote&& o) noexcept : path_(std::exchange(o.path_, {})) {}

CopyNote& CopyNote::operator=(CopyNote&& o) noexcept {
  // Swapping hands this object's old note to o, whose destructor then unlinks it.
  std::swap(path_, o.path_);
  return *this;
}

}  // namespace platform
