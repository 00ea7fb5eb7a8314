#pragma once
// The search window's file operations: the commands on the rows that change
// files (move, copy, duplicate, compress, trash, rename), undo, the batches
// run on a worker with their progress dialogs, the dialogs opened over the
// window, and the common ending of every operation. It owns the window's
// FileActions, whose registry of runs lets quitting stop every batch.
// Lives on the main thread; the workers reach it only through a pointer
// checked on the main thread.
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "actions/FileActions.h"
#include "platform/Queues.h"
#include "service/Records.h"

class QDialog;
class QWidget;
class ProgressSheet;

namespace actions {
struct Outcome;
}

class SearchWindowFileOps final : public QObject {
  Q_OBJECT

 public:
  // What the operations need of the window.
  struct Window {
    // The window the dialogs open over; none while it is gone.
    std::function<QWidget*()> widget;
    // The rows a command acts on.
    std::function<std::vector<ResultRow>()> rows;
    // A short-lived hint under the list.
    std::function<void(const QString&)> hint;
    // The changed paths are refreshed in the index and, once they are in,
    // the search runs again; then the operation counts as finished.
    std::function<void(const std::vector<std::string>&)> searchAfter;
    // An undo with nothing to undo has finished (there is nothing to search).
    std::function<void()> finishedWithoutChange;
  };

  using Result = actions::FileActions::Result;
  using Run = actions::FileActions::Run;
  using Operation = std::function<Result(actions::FileActions&, Run&)>;
  using PathsOperation = std::function<Result(actions::FileActions&, const std::vector<std::string>&, Run&)>;

  explicit SearchWindowFileOps(Window window);
  // Stops the batches still running, as quitting does.
  ~SearchWindowFileOps() override;

  // --- Commands, each on the rows at its start (for move, copy and trash:
  // when its question opened).
  void moveRows();
  void copyRows();
  void duplicateRows();
  void compressRows();
  void trashRows();
  // One row: the rename dialog; several: the batch-rename dialog.
  void renameRows();
  void undoLast();

  bool canUndo() const { return actions_->canUndo(); }
  QString lastActionTitle() const;
  QString undoTitle() const;
  actions::FileActions& actions() { return *actions_; }

  // A batch on a worker, with a progress dialog from four items on.
  void runInBackground(const QString& title, int64_t total, Operation operation);
  // runInBackground over the paths of the rows; nothing for none.
  void runOnPaths(const QString& title, PathsOperation operation);
  // The ending of every operation: the hint, the problems, the changed
  // paths refreshed and the search again.
  void finish(const Result& result);
  // A dialog with the title and the first 8 lines, and "ОК".
  void presentProblems(const QString& title, const std::vector<std::string>& lines);
  // Every running batch stops at its current item (a half-copied one is
  // rolled back); returns when all have ended. Nothing starts after it.
  void stop();

  // Opens a dialog over the window and remembers it.
  void openDialog(QDialog* dialog);
  // The newest dialog open over the window, or none.
  QDialog* currentDialog() const;

 private:
  struct Job {
    std::unique_ptr<ProgressSheet> dialog;
    bool undo = false;
  };

  void chooseFolderAndAct(bool copy);
  void showRenameDialog(const ResultRow& row);
  void showBatchRenameDialog(const std::vector<ResultRow>& rows);
  void startJob(const QString& title, int64_t total, Operation operation, bool undo);
  void endJob(int64_t id, const Result& result);
  ProgressSheet* dialogOf(int64_t id);
  void showOutcome(const actions::Outcome& outcome);

  Window window_;
  std::shared_ptr<actions::FileActions> actions_ = std::make_shared<actions::FileActions>();
  platform::ConcurrentQueue queue_{"vantrel.fileops", platform::Priority::userInitiated};
  std::map<int64_t, Job> jobs_;
  int64_t lastJob_ = 0;
  // Dialogs opened over the window, newest last.
  std::vector<QPointer<QDialog>> dialogs_;
  QString lastFolder_;
};
