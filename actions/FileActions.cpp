/*
 * Carries out the window's file operations, on a worker or on the main thread, and keeps the undo
 * stack. Each operation registers its Run through Active and walks the paths with eachItem
 * (progress, cancel check, name check). Every failure becomes one Result line; rename, move and
 * trash also record reversing steps, which push stores as an undo group under mu_. The same mutex
 * guards the multiset of running runs, the closing flag and the stack. cancelAllAndWait marks
 * closing, cancels each run and waits on idle_ until every registration is gone; undo pops a group
 * and replays its steps newest first.
 */
#include "actions/FileActions.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <unordered_set>

#include "actions/Names.h"
#include "index/TagIndex.h"
#include "platform/CopyNotes.h"
#include "platform/FileOps.h"
#include "platform/Spawn.h"
#include "platform/Trash.h"

namespace actions {

namespace {

// Free-name candidates tried when copying, duplicating or placing an archive; the staging copy in
// compress has no such limit.
constexpr int kMaxFreeName = 999;

// Every result line has the form "<name>: <text>".
std::string line(std::string_view name, std::string_view text) {
  std::string s(name);
  s += ": ";
  s += text;
  return s;
}

std::string copyLeftLine(std::string_view name, const platform::FsStatus& s) {
  return line(name, "копия готова, но исходник удалить не удалось: " + s.reason());
}

// An item's last path component, or nothing for paths that name no item.
std::optional<std::string> itemName(const std::string& path) {
  const std::string_view name = platform::lastComponent(path);
  // Such a path is turned into the "недопустимое имя" line by eachItem rather than handed to the
  // body.
  if (name.empty() || name == "/" || name == "." || name == "..") return std::nullopt;
  return std::string(name);
}

// The common frame of the batch operations: progress before each item, the
// cancel flag looked at between items. A path that names no item gets its
// error line here; body(i, path, name) handles the others.
template <class Body>
void eachItem(const std::vector<std::string>& paths, FileActions::Run& run, std::vector<std::string>& errors,
              Body&& body) {
  const auto n = static_cast<int64_t>(paths.size());
  // Reporting 0 of n first shows the total even for an empty list; inside the loop i is reported
  // before the item, so the count shows items already finished.
  run.report(0, n);
  for (int64_t i = 0; i < n; ++i) {
    run.report(i, n);
    // Cancel is looked at only between items; an item already started is left to the platform
    // transfer, which sees the same flag.
    if (run.isCancelled()) break;
    const std::string& path = paths[static_cast<size_t>(i)];
    if (const auto name = itemName(path))
      body(i, path, *name);
    else
      errors.push_back(line(path, "недопустимое имя"));
  }
}

platform::Transfer transferOf(const FileActions::Run& run) {
  platform::Transfer t;
  // The platform copy holds a pointer to this run's flag, so cancel() can stop a copy midway; the
  // run outlives the operation using it.
  t.cancelled = &run.flag();
  return t;
}

std::string zipProgram(const FileActions::Options& o) {
  if (!o.zipProgram.empty()) return o.zipProgram;
  if (access("/usr/bin/zip", X_OK) == 0) return "/usr/bin/zip";
  return "zip";
}

std::string stagingRoot(const FileActions::Options& o) {
  if (!o.stagingRoot.empty()) return o.stagingRoot;
  // Only an absolute TMPDIR is taken; a relative or empty one falls back to /tmp.
  if (const char* t = getenv("TMPDIR"); t && t[0] == '/') return t;
  return "/tmp";
}

}  // namespace

// Registers a run while an operation uses it, so that quitting can stop it
// and wait for its end.
class FileActions::Active {
 public:
  Active(FileActions& owner, Run& run) : owner_(owner), run_(run) {
    std::lock_guard lk(owner_.mu_);
    // running_ is a multiset: a run admitted by the window and also held here appears twice.
    owner_.running_.insert(&run_);
  }
  ~Active() {
    std::lock_guard lk(owner_.mu_);
    // erase(find) removes one entry only, keeping the admission, whereas erasing by key would drop
    // both; the notify wakes cancelAllAndWait.
    owner_.running_.erase(owner_.running_.find(&run_));
    owner_.idle_.notify_all();
  }

 private:
  FileActions& owner_;
  Run& run_;
};

FileActions::Run::Run(Progress onProgress) : onProgress_(std::move(onProgress)) {}
FileActions::Run::~Run() = default;

void FileActions::Run::cancel() {
  // The flag is stored before mu_ is taken, and setProcess reads it under mu_: either the zip is
  // already registered and gets terminated here, or setProcess sees the flag and refuses it.
  cancelled_.store(true);
  std::lock_guard lk(mu_);
  if (process_) process_->terminate();
}

void FileActions::Run::report(int64_t done, int64_t total) const {
  if (onProgress_) onProgress_(done, total);
}

bool FileActions::Run::setProcess(platform::ChildProcess* process) {
  std::lock_guard lk(mu_);
  // Clearing with nullptr always succeeds, so compress can unregister its process after a cancel.
  if (process && cancelled_.load()) return false;
  process_ = process;
  return true;
}

FileActions::FileActions(Options options) : options_(std::move(options)) {}

// Destruction waits until every admitted or running run has been released.
FileActions::~FileActions() { cancelAllAndWait(); }

void FileActions::push(std::vector<UndoOp> steps, const std::string& title, bool crossDevice) {
  // A run that changed nothing records no group and leaves lastActionTitle_ as it was.
  if (steps.empty()) return;
  std::lock_guard lk(mu_);
  undoStack_.push_back({title, std::move(steps), crossDevice});
  lastActionTitle_ = title;
  // The 21st group pushes out the oldest, keeping at most kMaxUndoGroups.
  if (undoStack_.size() > kMaxUndoGroups) undoStack_.erase(undoStack_.begin());
}

bool FileActions::canUndo() const {
  std::lock_guard lk(mu_);
  return !undoStack_.empty();
}

std::string FileActions::undoTitle() const {
  std::lock_guard lk(mu_);
  return undoStack_.empty() ? std::string() : undoStack_.back().title;
}

std::string FileActions::lastActionTitle() const {
  std::lock_guard lk(mu_);
  return lastActionTitle_;
}

bool FileActions::admit(const std::shared_ptr<Run>& run) {
  std::lock_guard lk(mu_);
  if (closing_) return false;
  running_.insert(run.get());
  return true;
}

void FileActions::release(const std::shared_ptr<Run>& run) {
  std::lock_guard lk(mu_);
  const auto it = running_.find(run.get());
  // Releasing a run that is not registered does nothing; otherwise one occurrence is removed, as
  // in Active.
  if (it == running_.end()) return;
  running_.erase(it);
  idle_.notify_all();
}

bool FileActions::closing() const {
  std::lock_guard lk(mu_);
  return closing_;
}

void FileActions::cancelAllAndWait() {
  std::unique_lock lk(mu_);
  closing_ = true;
  // Run::cancel locks only the run's own mutex, so calling it while mu_ is held does not wait on
  // this object.
  for (Run* r : running_) r->cancel();
  // wait releases mu_ while sleeping, letting Active and release take it to remove their entries.
  idle_.wait(lk, [&] { return running_.empty(); });
}

namespace {

// Renames one item to `target` in its own folder and records the step. A
// taken target gives "<takenName>: такое имя уже занято", any other failure
// "<name>: <reason>".
void renameOne(const std::string& path, const std::string& target, const std::string& takenName,
               const std::string& name, FileActions::Renamed& out) {
  const int probe = platform::probeName(target);
  // probeName 0 means the target exists and becomes EEXIST; any result other than ENOENT is a
  // probe error; only a missing target is renamed, and renameNoReplace still gives EEXIST if the
  // name appeared meanwhile.
  const int e = probe == 0 ? EEXIST : probe != ENOENT ? probe : platform::renameNoReplace(path, target);
  if (e == EEXIST) {
    out.result.errors.push_back(line(takenName, "такое имя уже занято"));
  } else if (e != 0) {
    out.result.errors.push_back(line(name, platform::reasonText(e)));
  } else {
    // The step stores the reverse move, from the new path back to the old one.
    out.steps.push_back(FileActions::UndoRename{target, path});
    // Both the old and the new path need their index entries refreshed.
    out.result.changedPaths.push_back(path);
    out.result.changedPaths.push_back(target);
    ++out.result.done;
  }
}

}  // namespace

FileActions::Renamed FileActions::rename(const std::vector<std::string>& paths, const std::vector<std::string>& names) {
  Renamed out;
  // Extra paths or extra names are ignored.
  const size_t n = std::min(paths.size(), names.size());
  for (size_t i = 0; i < n; ++i) {
    const std::string& path = paths[i];
    const std::string& newName = names[i];
    const std::string current(platform::lastComponent(path));
    if (auto why = validName(newName)) {
      out.result.errors.push_back(line(current, *why));
      continue;
    }
    const std::string target = platform::joinPath(platform::parentFolder(path), newName);
    // A target that sameName finds equal to the current path is skipped silently: neither done nor
    // an error.
    if (sameName(target, path)) continue;
    // A taken name is reported under the new name, other failures under the current one.
    renameOne(path, target, newName, current, out);
  }
  push(out.steps, "Переименование");
  return out;
}

FileActions::Renamed FileActions::batchRename(const std::vector<std::string>& paths, const RenameMode& mode, Run& run) {
  Active active(*this, run);
  Renamed out;
  // Holds the nameKey of every new name given in this batch, so two items never aim at one name;
  // the first item keeps it.
  std::unordered_set<std::string> given;
  eachItem(paths, run, out.result.errors, [&](int64_t i, const std::string& path, const std::string& name) {
    const NameParts parts = splitName(name);
    std::string base;
    if (const auto* r = std::get_if<Replace>(&mode)) {
      base = parts.base;
      // With an empty find, the search below would match at pos forever, so an empty find leaves
      // the base as it is.
      if (!r->find.empty()) {
        std::string replaced;
        size_t pos = 0;
        // Matches are replaced left to right without overlap: base "aaa", find "aa", replaceWith
        // "b" gives hit 0, then pos 2, then "ba".
        for (size_t hit; (hit = base.find(r->find, pos)) != std::string::npos; pos = hit + r->find.size()) {
          replaced.append(base, pos, hit - pos);
          replaced += r->replaceWith;
        }
        replaced.append(base, pos, std::string::npos);
        base = std::move(replaced);
      }
    } else if (const auto* a = std::get_if<Add>(&mode)) {
      // Only the base gets the text; the extension split off by splitName is joined back unchanged
      // below.
      base = a->before ? a->text + parts.base : parts.base + a->text;
    } else {
      const auto& num = std::get<Number>(mode);
      // The number comes from twoDigits with the rule's start and this item's position i.
      base = num.base + twoDigits(num.start, i);
    }
    const std::string newName = joinName(base, parts.extension);
    // An item the rule leaves unchanged is skipped before validation, so it never shows as an
    // error.
    if (sameName(newName, name)) return;
    if (auto why = validName(newName)) {
      out.result.errors.push_back(line(name, *why));
      return;
    }
    // The key is recorded only after the name has passed validName.
    if (!given.insert(nameKey(newName)).second) {
      out.result.errors.push_back(line(name, "имя «" + newName + "» повторится"));
      return;
    }
    const std::string target = platform::joinPath(platform::parentFolder(path), newName);
    // Here a taken-name error is reported under the item's old name.
    renameOne(path, target, name, name, out);
  });
  push(out.steps, "Переименование нескольких файлов");
  return out;
}

FileActions::Result FileActions::move(const std::vector<std::string>& paths, const std::string& folder, Run& run) {
  Active active(*this, run);
  Result out;
  std::vector<UndoOp> steps;
  bool crossDevice = false;
  const platform::Transfer how = transferOf(run);
  eachItem(paths, run, out.errors, [&](int64_t, const std::string& path, const std::string& name) {
    const std::string target = platform::joinPath(folder, name);
    // An item already in the target folder is left alone without a line.
    if (sameName(target, path)) return;
    // Moving a folder into itself or below itself is refused.
    if (platform::isSameOrInside(folder, path)) {
      out.errors.push_back(line(name, platform::kInsideItselfText));
      return;
    }
    const int probe = platform::probeName(target);
    if (probe == 0) {
      // A taken name is a skip, not an error, and the existing item is never overwritten.
      out.skipped.push_back(name);
      return;
    }
    if (probe != ENOENT) {
      out.errors.push_back(line(name, platform::reasonText(probe)));
      return;
    }
    const platform::MoveStatus m = platform::moveItem(path, target, how);
    if (m.ok()) {
      steps.push_back(UndoMove{target, path});
      // One copied step marks the whole group, so its undo is run as a batch.
      crossDevice = crossDevice || m.copied;
      out.changedPaths.push_back(path);
      out.changedPaths.push_back(target);
      ++out.done;
    } else if (m.sourceLeft) {
      // The target now holds a full copy but the source is still there: both paths are refreshed,
      // yet no undo step is recorded and done is not counted.
      out.errors.push_back(copyLeftLine(name, m));
      out.changedPaths.push_back(path);
      out.changedPaths.push_back(target);
    } else if (m.err == EEXIST && m.detail.empty()) {
      out.skipped.push_back(name);
    } else if (m.err != ECANCELED) {
      out.errors.push_back(line(name, m.reason()));
    }
  });
  push(std::move(steps), "Перенос", crossDevice);
  return out;
}

namespace {

// Copies one item into a folder under the first free name that candidate
// gives; fills the result.
void copyOne(const std::string& path, const std::string& name, const std::string& folder,
             const std::function<std::string(int)>& candidate, int maxCandidates, const platform::Transfer& how,
             FileActions::Result& out) {
  if (platform::isSameOrInside(folder, path)) {
    out.errors.push_back(line(name, platform::kInsideItselfText));
    return;
  }
  std::string placed;
  // copyItem gets the candidate function and the limit; placed receives the name it used, which
  // forms the refreshed path.
  const platform::FsStatus s = platform::copyItem(path, folder, candidate, maxCandidates, how, placed);
  if (s.ok()) {
    out.changedPaths.push_back(platform::joinPath(folder, placed));
    ++out.done;
  } else if (s.err == EEXIST && s.detail.empty()) {
    out.errors.push_back(line(name, "нет свободного имени"));
  } else if (s.err != ECANCELED) {
    out.errors.push_back(line(name, s.reason()));
  }
}

// The n-th free-name candidate: the name itself, then "<base> n.<ext>".
std::function<std::string(int)> candidatesFor(const std::string& name) {
  // name is captured by value, so the function stays valid independently of the caller's string.
  return [name](int n) { return n == 1 ? name : numberedName(name, n); };
}

}  // namespace

FileActions::Result FileActions::copy(const std::vector<std::string>& paths, const std::string& folder, Run& run) {
  Active active(*this, run);
  Result out;
  const platform::Transfer how = transferOf(run);
  eachItem(paths, run, out.errors, [&](int64_t, const std::string& path, const std::string& name) {
    copyOne(path, name, folder, candidatesFor(name), kMaxFreeName, how, out);
  });
  return out;
}

FileActions::Result FileActions::duplicate(const std::vector<std::string>& paths, Run& run) {
  Active active(*this, run);
  Result out;
  const platform::Transfer how = transferOf(run);
  eachItem(paths, run, out.errors, [&](int64_t, const std::string& path, const std::string& name) {
    const NameParts parts = splitName(name);
    // "report.pdf" gives "report копия.pdf", then "report копия 2.pdf" and onward when taken.
    const std::string copyName = joinName(parts.base + " копия", parts.extension);
    copyOne(path, name, platform::parentFolder(path), candidatesFor(copyName), kMaxFreeName, how, out);
  });
  return out;
}

FileActions::Result FileActions::trash(const std::vector<std::string>& paths, Run& run) {
  Active active(*this, run);
  Result out;
  std::vector<UndoOp> steps;
  const platform::Trash bin(options_.homeTrash);
  eachItem(paths, run, out.errors, [&](int64_t, const std::string& path, const std::string& name) {
    const platform::Trash::Outcome t = bin.moveToTrash(path);
    if (!t.status.ok()) {
      out.errors.push_back(line(name, t.status.reason()));
      return;
    }
    // An empty trashedPath gives no undo step, though the item still counts as done.
    if (!t.trashedPath.empty()) steps.push_back(UndoTrash{path, t.trashedPath});
    out.changedPaths.push_back(path);
    ++out.done;
  });
  push(std::move(steps), "Удаление в корзину");
  return out;
}

FileActions::Result FileActions::tagColor(const std::vector<std::string>& paths, int color, Run& run) {
  return eachTagged(paths, run, "не удалось поставить метку",
                    [color](const std::string& path) { return TagIndex::applyColor(color, path, true); });
}

FileActions::Result FileActions::clearTags(const std::vector<std::string>& paths, Run& run) {
  return eachTagged(paths, run, "не удалось снять метки", [](const std::string& path) {
    // Every colour is tried, also after one failed.
    bool all = true;
    // The call stands left of &&, so a failed colour does not short-circuit the remaining ones.
    for (int color = 1; color <= 7; ++color) all = TagIndex::applyColor(color, path, false) && all;
    return all;
  });
}

FileActions::Result FileActions::eachTagged(const std::vector<std::string>& paths, Run& run, std::string_view failure,
                                            const std::function<bool(const std::string&)>& apply) {
  Active active(*this, run);
  Result out;
  eachItem(paths, run, out.errors, [&](int64_t, const std::string& path, const std::string& name) {
    if (!apply(path)) {
      out.errors.push_back(line(name, failure));
      return;
    }
    out.changedPaths.push_back(path);
    ++out.done;
  });
  return out;
}

FileActions::Result FileActions::compress(const std::vector<std::string>& paths, Run& run) {
  Active active(*this, run);
  Result out;
  if (paths.empty()) return out;
  // The archive is placed in the first item's folder.
  const std::string folder = platform::parentFolder(paths.front());
  std::string base = "Архив";
  if (paths.size() == 1) {
    const std::string single = splitName(platform::lastComponent(paths.front())).base;
    // If splitName leaves an empty base, the name stays "Архив".
    if (!single.empty()) base = single;
  }
  const std::string archiveName = base + ".zip";

  std::string staging = stagingRoot(options_) + "/vantrel-archive-XXXXXX";
  // mkdtemp replaces the XXXXXX in place and creates the folder with mode 0700.
  if (!mkdtemp(staging.data())) {
    out.errors.push_back("Не удалось подготовить архив: " + platform::reasonText(errno));
    return out;
  }
  const std::string items = staging + "/items";
  // Noted until the cleanup below has run, so that a crash in between leaves
  // the staged copies to the next start's sweep.
  const platform::CopyNote note(stagingRoot(options_), std::string(platform::lastComponent(staging)));
  // Declared after note, so it is destroyed first: the staging folder is removed before the note
  // goes.
  struct Cleanup {
    std::string path;
    ~Cleanup() { platform::removeTree(path); }
  } cleanup{staging};
  if (mkdir(items.c_str(), 0700) != 0) {
    out.errors.push_back("Не удалось подготовить архив: " + platform::reasonText(errno));
    return out;
  }

  const platform::Transfer how = transferOf(run);
  eachItem(paths, run, out.errors, [&](int64_t, const std::string& path, const std::string& name) {
    // The staging folder starts empty, so same-named items from different folders all fit as "a",
    // "a 2" and so on, with no candidate limit.
    copyOne(path, name, items, candidatesFor(name), INT_MAX, how, out);
  });
  // The staged copies are temporary; only the archive's path is reported as changed.
  out.changedPaths.clear();
  // Nothing staged, or stopped: no archive is made.
  if (out.done == 0 || run.isCancelled()) {
    out.done = 0;
    return out;
  }

  const std::string staged = staging + "/archive.zip";
  platform::ChildProcess zip;
  // A run cancelled before this point never starts zip.
  if (!run.setProcess(&zip)) {
    out.done = 0;
    return out;
  }
  // zip runs in the items folder with ".", so entries are relative; -r recurses, -q is quiet, -y
  // stores symbolic links as links.
  const int started = zip.start({zipProgram(options_), "-r", "-q", "-y", staged, "."}, items);
  const int status = started == 0 ? zip.wait() : -1;
  // The process is unregistered before it goes out of scope, whatever the outcome.
  run.setProcess(nullptr);
  if (started != 0) {
    out.errors.push_back("Не удалось сжать файлы: " + platform::reasonText(started));
    out.done = 0;
    return out;
  }
  // Checked before the exit status: a zip ended by cancel() fails too, but it gets no error line.
  if (run.isCancelled()) {
    out.done = 0;
    return out;
  }
  if (status != 0) {
    out.errors.push_back("Не удалось создать архив. Проверьте свободное место на диске и повторите.");
    out.done = 0;
    return out;
  }
  std::string placed;
  const platform::MoveStatus m =
      platform::moveToFreeName(staged, folder, candidatesFor(archiveName), kMaxFreeName, how, placed);
  // A move that left the staged archive behind still counts: the cleanup removes it along with the
  // staging folder.
  if (!m.ok() && !m.sourceLeft) {
    if (m.err == EEXIST && m.detail.empty())
      out.errors.push_back(line(archiveName, "нет свободного имени"));
    else if (m.err != ECANCELED)
      out.errors.push_back(line(archiveName, m.reason()));
    out.done = 0;
    return out;
  }
  // On success, done keeps the number of items staged into the archive.
  out.changedPaths.push_back(platform::joinPath(folder, placed));
  return out;
}

std::optional<FileActions::UndoGroup> FileActions::takeUndoGroup() {
  std::lock_guard lk(mu_);
  if (undoStack_.empty()) return std::nullopt;
  UndoGroup g = std::move(undoStack_.back());
  undoStack_.pop_back();
  return g;
}

FileActions::Result FileActions::undoGroup(const UndoGroup& group, Run& run) {
  Active active(*this, run);
  Result out;
  // Undo finishes what it starts: a step is never left half done.
  const platform::Transfer how;
  const platform::Trash bin(options_.homeTrash);
  const auto n = static_cast<int64_t>(group.steps.size());
  run.report(0, n);
  for (int64_t k = 0; k < n; ++k) {
    run.report(k, n);
    // Steps run newest first: k = 0 takes the last step, k = n-1 the first.
    const UndoOp& op = group.steps[static_cast<size_t>(n - 1 - k)];
    std::string from, to;
    if (const auto* t = std::get_if<UndoTrash>(&op)) {
      const std::string name(platform::lastComponent(t->original));
      // If an item now sits at the original path, the trashed one stays in the trash.
      const int probe = platform::probeName(t->original);
      if (probe == 0) {
        out.errors.push_back(line(name, "имя занято"));
        continue;
      }
      const platform::FsStatus s = bin.restore(t->trashed, t->original, how);
      if (s.ok()) {
        out.changedPaths.push_back(t->trashed);
        out.changedPaths.push_back(t->original);
        ++out.done;
      } else if (s.err == EEXIST && s.detail.empty()) {
        out.errors.push_back(line(name, "имя занято"));
      } else {
        out.errors.push_back(line(name, s.reason()));
      }
      continue;
    }
    if (const auto* r = std::get_if<UndoRename>(&op)) {
      // from is where the item is now and to is where it was, for renames and moves alike.
      from = r->from;
      to = r->to;
    } else {
      const auto& m = std::get<UndoMove>(op);
      from = m.from;
      to = m.to;
    }
    const std::string back(platform::lastComponent(to));
    // A taken old path is reported, and the item stays where it is.
    if (platform::probeName(to) == 0) {
      out.errors.push_back(line(back, "имя снова занято"));
      continue;
    }
    const platform::MoveStatus m = platform::moveItem(from, to, how);
    if (m.ok()) {
      out.changedPaths.push_back(from);
      out.changedPaths.push_back(to);
      ++out.done;
    } else if (m.sourceLeft) {
      out.errors.push_back(copyLeftLine(platform::lastComponent(from), m));
      out.changedPaths.push_back(from);
      out.changedPaths.push_back(to);
    } else if (m.err == EEXIST && m.detail.empty()) {
      out.errors.push_back(line(back, "имя снова занято"));
    } else {
      out.errors.push_back(line(platform::lastComponent(from), m.reason()));
    }
  }
  return out;
}

std::optional<FileActions::Result> FileActions::undo() {
  auto group = takeUndoGroup();
  if (!group) return std::nullopt;
  // A Run with no progress callback that no one cancels; Active still registers it, so quitting
  // waits for this undo.
  Run run;
  return undoGroup(*group, run);
}

}  // namespace actions
