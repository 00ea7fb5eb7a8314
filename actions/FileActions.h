#pragma once
// The search window's engine for changing the user's files: rename, batch
// rename, move, copy, duplicate, move to the trash, compress into a zip
// archive, and undo. It works on absolute paths (raw bytes) handed over by
// the window, never looks at the index, never stops at a failing item and
// never overwrites: every failure becomes one line of the Result.
//
// How the window drives it (one FileActions per window, living as long as
// the window; texts and helpers from Outcome.h and Names.h):
//
//   A batch, on the main thread:
//     auto run = std::make_shared<FileActions::Run>(progress);
//     if (!actions.admit(run)) return;             // the window is closing
//     A dialog only from 4 items on; its "Отмена" calls run->cancel(). The
//     batch goes to a platform::ConcurrentQueue (user-initiated), whose task
//     runs the operation unless actions.closing(), e.g.
//         Result r = actions.move(paths, folder, *run);
//     and then calls actions.release(run). Back on the main thread: close
//     the dialog, and
//         Outcome o = afterOperation(r);
//         refresh r.changedPaths in the index; show o.hint when not empty;
//         presentProblems(o.problemsTitle, o.problems) when the title is
//         not empty (the dialog shows problemsText(o.problems)); search again.
//     Each run has its own cancel flag and progress callback, so batches
//     running side by side never stop or report for one another.
//
//   Single rename, on the main thread:
//     rename({row.path}, {suggestedName(row.name, typedText)}).result, then
//     the same ending. Batch rename: batchRename(paths, mode, *run).result
//     as a batch.
//
//   Undo:
//     auto group = actions.takeUndoGroup();        // main thread
//     No group: afterUndo(std::nullopt) (the hint "Отменять нечего").
//     group->crossDevice (undo copies back between disks) or 4 steps and
//     more: a batch titled undoDialogTitle(group->title) running
//     actions.undoGroup(*group, *run); the dialog's cancel button stays
//     disabled, undo finishes every step. Otherwise undoGroup on the main
//     thread with a plain Run. Then Outcome o = afterUndo(result): refresh,
//     the hint "Отменено: N", and "Не удалось отменить" with one line per
//     failed step.
//
//   Quit: cancelAllAndWait() stops every batch admitted or running at its
//     current item (a half-copied item is rolled back; one still queued
//     does not start), returns when all have ended, and admits nothing
//     after that.
//
//   Menu: canUndo() and undoTitle() for "Отменить «…»".
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {
class ChildProcess;
}

namespace actions {

class FileActions {
 public:
  // The outcome of one operation.
  struct Result {
    int64_t done = 0;                       // items completed
    std::vector<std::string> errors;        // one line per failed item
    std::vector<std::string> skipped;       // names a move left alone (target taken)
    std::vector<std::string> changedPaths;  // paths whose index entries must be refreshed
  };

  // The rule of a batch rename.
  struct Replace {
    std::string find;
    std::string replaceWith;
  };
  struct Add {
    std::string text;
    bool before = true;
  };
  struct Number {
    std::string base;
    int64_t start = 1;
  };
  using RenameMode = std::variant<Replace, Add, Number>;

  // One reversible step; it stores the move that reverses it.
  struct UndoRename {
    std::string from;  // the item's path after the rename
    std::string to;    // its path before
  };
  struct UndoMove {
    std::string from;  // the item's path in the target folder
    std::string to;    // its path before the move
  };
  struct UndoTrash {
    std::string original;  // the item's path before it went to the trash
    std::string trashed;   // where it lies in the trash
  };
  using UndoOp = std::variant<UndoRename, UndoMove, UndoTrash>;

  struct UndoGroup {
    std::string title;
    std::vector<UndoOp> steps;  // in the order they were performed
    bool crossDevice = false;   // a step went to another file system (undo copies back)
  };

  // One run of an operation: its own cancel flag, progress callback and the
  // zip process it may wait for. Shared between the worker and the dialog.
  class Run {
   public:
    using Progress = std::function<void(int64_t done, int64_t total)>;
    explicit Run(Progress onProgress = {});
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Any thread: stops the run at its next item (a half-copied item is
    // rolled back) and ends a zip it waits for.
    void cancel();
    bool isCancelled() const { return cancelled_.load(); }

    // Called by the operations.
    void report(int64_t done, int64_t total) const;
    const std::atomic<bool>& flag() const { return cancelled_; }
    // Returns false (and keeps nothing) when the run is already cancelled.
    bool setProcess(platform::ChildProcess* process);

   private:
    Progress onProgress_;
    std::atomic<bool> cancelled_{false};
    std::mutex mu_;
    platform::ChildProcess* process_ = nullptr;
  };

  // Test seams; the defaults serve the application.
  struct Options {
    std::string zipProgram;   // empty: /usr/bin/zip, else zip on PATH
    std::string stagingRoot;  // empty: $TMPDIR, else /tmp
    std::string homeTrash;    // empty: $XDG_DATA_HOME/Trash
  };

  explicit FileActions(Options options = {});
  ~FileActions();
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  static constexpr size_t kMaxUndoGroups = 20;

  // Renames the items to the names paired by position (stops at the first
  // path without a name); records an undo group "Переименование".
  struct Renamed {
    Result result;
    std::vector<UndoOp> steps;
  };
  Renamed rename(const std::vector<std::string>& paths, const std::vector<std::string>& names);
  // Group "Переименование нескольких файлов".
  Renamed batchRename(const std::vector<std::string>& paths, const RenameMode& mode, Run& run);
  // Group "Перенос". Items whose name is taken in the folder are skipped.
  Result move(const std::vector<std::string>& paths, const std::string& folder, Run& run);
  // Nothing recorded: copies land under the first free name ("a 2.txt").
  Result copy(const std::vector<std::string>& paths, const std::string& folder, Run& run);
  Result duplicate(const std::vector<std::string>& paths, Run& run);
  // Group "Удаление в корзину".
  Result trash(const std::vector<std::string>& paths, Run& run);
  Result compress(const std::vector<std::string>& paths, Run& run);
  // Finder tag colours (1-7) on each item in turn, through the tag index:
  // tagColor adds the colour's tag, clearTags takes the tags of all seven
  // colours off (an item counts as done only when all seven went). Nothing
  // recorded for undo; a failed item is "<name>: не удалось поставить
  // метку" / "<name>: не удалось снять метки".
  Result tagColor(const std::vector<std::string>& paths, int color, Run& run);
  Result clearTags(const std::vector<std::string>& paths, Run& run);

  // Undo: the newest group comes off the stack at once (a step that fails
  // cannot be tried again); undoGroup walks its steps from the last to the
  // first and reports every failed step as "<name>: <reason>". It reports
  // progress per step but never stops early.
  std::optional<UndoGroup> takeUndoGroup();
  Result undoGroup(const UndoGroup& group, Run& run);
  // takeUndoGroup and undoGroup on the calling thread; nullopt when there
  // was nothing to undo.
  std::optional<Result> undo();

  bool canUndo() const;
  // The title of the group the next undo reverses; empty when there is none.
  std::string undoTitle() const;
  // The title of the last operation recorded, even when undone since.
  std::string lastActionTitle() const;

  // The registry of runs, for quitting. A batch handed to a worker is
  // admitted when it is queued, so that quitting also stops one that has
  // not started yet, and released by the worker when it is done with the
  // run (whether the operation ran or not). admit() is false, and keeps
  // nothing, once cancelAllAndWait() has been called. An operation also
  // holds its run in the registry while it works, admitted or not.
  bool admit(const std::shared_ptr<Run>& run);
  void release(const std::shared_ptr<Run>& run);
  // True from the first cancelAllAndWait() on: a queued batch must not start.
  bool closing() const;
  // Cancels every admitted or running run, waits until all have ended
  // (released, and their operations returned), and closes the registry.
  void cancelAllAndWait();

 private:
  class Active;
  void push(std::vector<UndoOp> steps, const std::string& title, bool crossDevice = false);
  // The tag commands' frame: apply(path) per item; a failure is the line
  // "<name>: <failure>".
  Result eachTagged(const std::vector<std::string>& paths, Run& run, std::string_view failure,
                    const std::function<bool(const std::string&)>& apply);

  Options options_;
  mutable std::mutex mu_;
  std::condition_variable idle_;
  std::vector<UndoGroup> undoStack_;
  std::string lastActionTitle_;
  // A run appears once per admission and once per operation using it.
  std::multiset<Run*> running_;
  bool closing_ = false;
};

}  // namespace actions
