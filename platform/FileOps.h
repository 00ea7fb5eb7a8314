#pragma once
// File-system steps that change the user's files: rename without replacing,
// moves that fall back to copy-then-remove between file systems, copies of
// whole trees, removal of trees. Paths are raw bytes; trees are walked by
// directory descriptors (openat, O_NOFOLLOW), so a link planted inside a tree
// is copied or removed as a link and never followed.
//
// Nothing here overwrites: every name is created with RENAME_NOREPLACE,
// O_EXCL, mkdir or link, and a name taken at the last moment comes back as
// EEXIST. A copied file grows without a name (O_TMPFILE) and is linked into
// place when whole; where the file system has no unnamed files, and for
// folders and links, the copy grows under a hidden temporary name in the
// target folder, noted (CopyNotes) so that a copy cut short by a crash is
// swept at the next start, and is renamed into place when whole. A copy that
// fails or is cancelled removes what it created and nothing else.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Our own Russian description of an errno value for the common cases, else
// the C library's text.
std::string reasonText(int err);

// The outcome of one step: 0 or an errno value, and optionally our own text
// that replaces the errno's description (special files, a folder copied into
// itself). ECANCELED means the caller's cancel flag stopped the step and
// everything it made is gone again.
struct FsStatus {
  int err = 0;
  std::string detail;
  bool ok() const { return err == 0; }
  std::string reason() const { return detail.empty() ? reasonText(err) : detail; }
  static FsStatus fail(int e, std::string text = {}) { return {e, std::move(text)}; }
};

// The reason given for a folder copied or moved into itself or below.
extern const char* const kInsideItselfText;

// lstat of the path: 0 when something is there, ENOENT when the name is
// free, any other errno when it cannot be told (only ENOENT means free).
int probeName(const std::string& path);

// The last path component and the folder before it ("/a/b" -> "/a", "b";
// "/a" -> "/", "a"). Trailing slashes are ignored.
std::string_view lastComponent(std::string_view path);
std::string parentFolder(std::string_view path);
std::string joinPath(std::string_view folder, std::string_view name);

// Renames without replacing: renameat2(RENAME_NOREPLACE). Where the flag is
// refused (EINVAL on NFS and some FUSE file systems) a file is linked to the
// new name and unlinked from the old one, anything else is renamed right
// after an lstat finds the new name free. Returns 0 or errno; EEXIST means
// the new name is taken.
int renameNoReplace(int fromDir, const std::string& fromName, int toDir, const std::string& toName);
int renameNoReplace(const std::string& from, const std::string& to);

// How a transfer behaves.
struct Transfer {
  // Looked at between files and between chunks of a large file.
  const std::atomic<bool>* cancelled = nullptr;
  // Moves keep the owner (where the process may) and all mode bits, and
  // flush the copy to the disk before the source is removed. Copies keep
  // mode bits without set-user and set-group ids.
  bool isMove = false;
};

// Copies the item at `source` (a final link is copied as a link) into the
// folder `folder` and places it under the first free name that candidate(n)
// gives for n = 1 .. maxCandidates (an empty candidate ends the search). The
// copy grows under a hidden temporary name first. On success `placedName`
// holds the name used. Errors: EEXIST when every candidate was taken
// (nothing is left behind), ECANCELED, or the errno of the failing step.
FsStatus copyItem(const std::string& source, const std::string& folder,
                  const std::function<std::string(int)>& candidate, int maxCandidates,
                  const Transfer& how, std::string& placedName);

// The outcome of moveItem.
struct MoveStatus : FsStatus {
  // The item went to another file system by copy and flush.
  bool copied = false;
  // The item was copied to the other file system and is whole there, but
  // removing the source failed (err tells why).
  bool sourceLeft = false;
};

// Moves the item at `from` to the path `to` without replacing. Between file
// systems (EXDEV) the item is copied beside `to` under a hidden name,
// flushed, renamed to `to` (EEXIST when taken meanwhile: the copy is dropped
// and the source stays), and only then is the source removed.
MoveStatus moveItem(const std::string& from, const std::string& to, const Transfer& how);

// Moves the item at `source` into `folder` under the first free name of
// candidate(n), n = 1 .. maxCandidates, as moveItem does (EEXIST at the
// rename tries the next name). `placedName` holds the name used. EEXIST when
// every candidate was taken.
MoveStatus moveToFreeName(const std::string& source, const std::string& folder,
                          const std::function<std::string(int)>& candidate, int maxCandidates,
                          const Transfer& how, std::string& placedName);

// Removes the item at the path, a folder with everything in it. Returns 0 or
// the errno of the first step that failed (it goes on with the rest).
int removeTree(const std::string& path);
int removeTree(int dirFd, const std::string& name);

// True when `folder` is the folder `item` itself or lies anywhere below it.
// Compared by device and inode along the ".." chain of `folder`, so a bind
// mount or a link spelling the same place another way is caught as well.
bool isSameOrInside(const std::string& folder, const std::string& item);

// Test seams: a hook called just before each call that creates a name (with
// the folder descriptor and the name), switches that make a rename act as if
// it crossed file systems or as if RENAME_NOREPLACE were refused, and one that
// makes copies of files go by name.
struct FileOpsSeams {
  std::function<void(int dirFd, const std::string& name)> beforeCreate;
  std::atomic<bool> forceCrossDevice{false};
  std::atomic<bool> refuseNoReplace{false};
  // Copies of files grow under a hidden name, as where the file system has
  // no unnamed files.
  std::atomic<bool> refuseUnnamed{false};
  // Called before each chunk of a file's contents is copied.
  std::function<void()> beforeChunk;
};
// Installs the seams (nullptr removes them). Tests only.
void setFileOpsSeams(FileOpsSeams* seams);
// Called by every step that creates a name, just before it does.
void notifyBeforeCreate(int dirFd, const std::string& name);

}  // namespace platform
