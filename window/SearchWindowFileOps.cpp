/*
 * Runs the search window's file commands and their undo. Each command reads the rows when it
 * starts, opens its question or folder dialog through openDialog, then hands a closure to
 * runInBackground. startJob registers a Run with the shared FileActions and shows a ProgressSheet
 * for larger batches. It runs the closure on the concurrent queue and posts the Result back to
 * endJob on the main thread, which closes the sheet and ends with showOutcome and searchAfter.
 * Single renames and small undos skip the worker and finish inline. The controller creates the
 * object on first use and forwards its commands to it.
 */
#include "window/SearchWindowFileOps.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>

#include <atomic>

#include "actions/Outcome.h"
#include "platform/FileOps.h"
#include "service/IndexController.h"
#include "ui/MessageDialog.h"
#include "window/BatchRenameDialog.h"
#include "window/ProgressSheet.h"
#include "window/RenameDialog.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"

namespace {

using actions::FileActions;

// The explicit length converts exactly the string's bytes as UTF-8, without relying on a
// terminator.
QString shown(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

SearchWindowFileOps::SearchWindowFileOps(Window window) : window_(std::move(window)) {}

// Cancels and waits for every admitted run, so no worker is still inside an operation once the
// members go away.
SearchWindowFileOps::~SearchWindowFileOps() { stop(); }

QString SearchWindowFileOps::lastActionTitle() const { return shown(actions_->lastActionTitle()); }

QString SearchWindowFileOps::undoTitle() const { return shown(actions_->undoTitle()); }

void SearchWindowFileOps::stop() { actions_->cancelAllAndWait(); }

QDialog* SearchWindowFileOps::currentDialog() const {
  // Walks from the newest entry and skips dialogs already deleted (null QPointer) or hidden, so
  // the newest visible one wins.
  for (auto it = dialogs_.rbegin(); it != dialogs_.rend(); ++it)
    if (*it && (*it)->isVisible()) return it->data();
  return nullptr;
}

void SearchWindowFileOps::openDialog(QDialog* dialog) {
  // Drops pointers to dialogs already deleted (they delete themselves on finish), so the list does
  // not grow with every dialog ever opened.
  std::erase_if(dialogs_, [](const QPointer<QDialog>& d) { return !d; });
  dialogs_.emplace_back(dialog);
  dialog->open();
}

// Null once endJob has removed the job, so a progress update that arrives late paints nothing.
ProgressSheet* SearchWindowFileOps::dialogOf(int64_t id) {
  const auto it = jobs_.find(id);
  return it == jobs_.end() ? nullptr : it->second.dialog.get();
}

// What the window shows after an operation or an undo, before its rows.
void SearchWindowFileOps::showOutcome(const actions::Outcome& o) {
  // Both checks are independent: one outcome may give a hint and a problems dialog together.
  if (!o.hint.empty()) window_.hint(shown(o.hint));
  if (!o.problemsTitle.empty()) presentProblems(shown(o.problemsTitle), o.problems);
}

// ---------------------------------------------------------------- the runner

void SearchWindowFileOps::runInBackground(const QString& title, int64_t total, Operation operation) {
  startJob(title, total, std::move(operation), false);
}

void SearchWindowFileOps::runOnPaths(const QString& title, PathsOperation operation) {
  // With no rows nothing is queued and no dialog appears.
  std::vector<std::string> paths = ResultRow::pathsOf(window_.rows());
  if (paths.empty()) return;
  const auto total = static_cast<int64_t>(paths.size());
  // The paths are moved into the closure, so the worker acts on its own copy of the list taken
  // now.
  runInBackground(title, total, [paths = std::move(paths), operation = std::move(operation)](FileActions& a,
                                                                                             Run& run) {
    return operation(a, paths, run);
  });
}

void SearchWindowFileOps::startJob(const QString& title, int64_t total, Operation operation, bool undo) {
  // Ids start at 1 and only grow, so an id posted back from a worker never matches a newer job.
  const int64_t id = ++lastJob_;
  Job job;
  job.undo = undo;
  const QPointer<SearchWindowFileOps> self(this);

  // An undo always shows its dialog: it may copy back between disks, and it
  // cannot be stopped halfway, so the window waits for it.
  Run::Progress progress;
  // A 3-item move gets no sheet and an empty progress callback; a 4-item move, or any undo, gets a
  // sheet.
  if (total >= 4 || undo) {
    job.dialog = std::make_unique<ProgressSheet>(title);
    // One update waits on the main thread at a time and shows the latest
    // count when it runs: a fast batch never floods the event loop with
    // a thousand repaints of the bar.
    struct Latest {
      std::atomic<int64_t> done{0}, total{0};
      std::atomic<bool> posted{false};
    };
    // Called on the worker. exchange(true) lets only the first call after a post queue a task;
    // later calls just overwrite the counts. For example, 1000 calls between two main-thread turns
    // give one repaint showing the newest count. posted is cleared before the counts are read, so
    // a call arriving after the read posts again and the final count is not lost.
    progress = [self, id, latest = std::make_shared<Latest>()](int64_t done, int64_t all) {
      latest->done = done;
      latest->total = all;
      if (latest->posted.exchange(true)) return;
      platform::runOnMain([self, id, latest] {
        latest->posted = false;
        if (self)
          if (ProgressSheet* dialog = self->dialogOf(id)) dialog->update(latest->done, latest->total);
      });
    };
  }
  auto run = std::make_shared<Run>(std::move(progress));
  // When admission is refused, the job is never stored and its sheet is destroyed with the local
  // job.
  if (!actions_->admit(run)) return;  // the window is closing
  if (ProgressSheet* dialog = job.dialog.get()) {
    // The sheet's cancel button cancels this run. An undo's sheet offers no cancel.
    dialog->onCancel = [run] { run->cancel(); };
    dialog->setCancellable(!undo);
    dialog->show(window_.widget());
    // The sheet's panel joins the dialogs list, so currentDialog can return it while the batch
    // runs.
    dialogs_.emplace_back(dialog->panel());
    // Shows 0 of total before the worker's first report.
    dialog->update(0, total);
  }
  // endJob and dialogOf find the job under this id until the result arrives.
  jobs_.emplace(id, std::move(job));

  // The closure holds its own shared_ptr to FileActions, so the registry outlives this object.
  // Only self is checked, and only on the main thread.
  queue_.async([actions = actions_, run, operation = std::move(operation), self, id] {
    // Closed before the worker started: the operation does not run.
    if (actions->closing()) {
      // The run is released on both paths, so every admitted run leaves the registry.
      actions->release(run);
      return;
    }
    Result result = operation(*actions, *run);
    actions->release(run);
    // If this object is gone by then, the result is dropped.
    platform::runOnMain([self, id, result = std::move(result)] {
      if (self) self->endJob(id, result);
    });
  });
}

void SearchWindowFileOps::endJob(int64_t id, const Result& result) {
  const auto it = jobs_.find(id);
  // An id with no job, for example one already ended, is ignored.
  if (it == jobs_.end()) return;
  // The job is moved out before erasing, so its sheet still exists when it is closed.
  Job job = std::move(it->second);
  jobs_.erase(it);
  if (job.dialog) job.dialog->close();
  // An undo gets the undo wording through afterUndo and skips finish.
  if (job.undo) {
    showOutcome(actions::afterUndo(result));
    window_.searchAfter(result.changedPaths);
  } else {
    finish(result);
  }
}

void SearchWindowFileOps::finish(const Result& result) {
  showOutcome(actions::afterOperation(result));
  window_.searchAfter(result.changedPaths);
}

void SearchWindowFileOps::presentProblems(const QString& title, const std::vector<std::string>& lines) {
  QWidget* over = window_.widget();
  if (!over) return;
  auto* dialog = new MessageDialog(over, title, shown(actions::problemsText(lines)), {QStringLiteral("ОК")});
  dialog->setObjectName(QStringLiteral("problemsDialog"));
  openDialog(dialog);
}

// ---------------------------------------------------------------- commands

void SearchWindowFileOps::moveRows() { chooseFolderAndAct(false); }

void SearchWindowFileOps::copyRows() { chooseFolderAndAct(true); }

// The rows, and so the paths, are taken when the dialog opens; a selection changed while it is
// open does not change what moves.
void SearchWindowFileOps::chooseFolderAndAct(bool copy) {
  const std::vector<ResultRow> rows = window_.rows();
  QWidget* over = window_.widget();
  if (rows.empty() || !over) return;
  auto* dialog = new QFileDialog(over, copy ? QStringLiteral("Выберите папку, куда копировать.")
                                            : QStringLiteral("Выберите папку, куда переместить."));
  dialog->setObjectName(QStringLiteral("folderChoice"));
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  dialog->setLabelText(QFileDialog::Accept, copy ? QStringLiteral("Копировать") : QStringLiteral("Переместить"));
  // Opens at the folder last chosen for a move or copy, else at home.
  dialog->setDirectory(lastFolder_.isEmpty() ? QDir::homePath() : lastFolder_);
  dialog->setWindowModality(Qt::WindowModal);
  // The dialog deletes itself when it closes; its QPointer in the dialogs list then becomes null.
  connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
  connect(dialog, &QFileDialog::fileSelected, this, [this, copy, paths = ResultRow::pathsOf(rows)](const QString& chosen) {
    if (chosen.isEmpty()) return;
    lastFolder_ = chosen;
    // encodeName gives the path in the file system's local 8-bit encoding, as the file operations
    // expect.
    const std::string folder = QFile::encodeName(chosen).toStdString();
    runInBackground(copy ? QStringLiteral("Копирование") : QStringLiteral("Перенос"),
                    static_cast<int64_t>(paths.size()), [copy, paths, folder](FileActions& a, Run& run) {
                      return copy ? a.copy(paths, folder, run) : a.move(paths, folder, run);
                    });
  });
  openDialog(dialog);
}

void SearchWindowFileOps::duplicateRows() {
  runOnPaths(QStringLiteral("Дублирование"),
             [](FileActions& a, const auto& paths, Run& run) { return a.duplicate(paths, run); });
}

void SearchWindowFileOps::compressRows() {
  runOnPaths(QStringLiteral("Сжатие в архив"),
             [](FileActions& a, const auto& paths, Run& run) { return a.compress(paths, run); });
}

void SearchWindowFileOps::trashRows() {
  const std::vector<ResultRow> rows = window_.rows();
  QWidget* over = window_.widget();
  if (rows.empty() || !over) return;
  // One row names the file in the question; several show only the count.
  const bool one = rows.size() == 1;
  const QString message = one ? QStringLiteral("Переместить «") + shown(rows.front().name) + QStringLiteral("» в корзину?")
                              : QStringLiteral("Переместить выбранные файлы и папки в корзину?");
  const QString informative =
      one ? QStringLiteral("Файл можно вернуть: «Отменить действие с файлом» в меню «Правка» или из Корзины.")
          : QStringLiteral("Выбрано: %1. Всё можно вернуть: «Отменить действие с файлом» в меню «Правка» или из Корзины.")
                .arg(rows.size());
  auto* dialog = new MessageDialog(over, message, informative, {QStringLiteral("В корзину"), QStringLiteral("Отмена")},
                                 MessageDialog::Style::warning);
  dialog->setObjectName(QStringLiteral("trashQuestion"));
  connect(dialog, &MessageDialog::answered, this, [this, paths = ResultRow::pathsOf(rows)](int button) {
    // Button 0 is "В корзину"; "Отмена" or any other answer does nothing.
    if (button != 0) return;
    runInBackground(QStringLiteral("В корзину"), static_cast<int64_t>(paths.size()),
                    [paths](FileActions& a, Run& run) { return a.trash(paths, run); });
  });
  openDialog(dialog);
}

void SearchWindowFileOps::renameRows() {
  const std::vector<ResultRow> rows = window_.rows();
  if (rows.empty()) return;
  if (rows.size() == 1)
    showRenameDialog(rows.front());
  else
    showBatchRenameDialog(rows);
}

void SearchWindowFileOps::showRenameDialog(const ResultRow& row) {
  QWidget* over = window_.widget();
  if (!over) return;
  // The name as it is on the disk: the row's name is repaired for display.
  auto* dialog = new RenameDialog(over, std::string(platform::lastComponent(row.path)));
  connect(dialog, &MessageDialog::answered, this, [this, dialog, path = row.path](int button) {
    if (button != 0) return;
    // One move, on the main thread.
    finish(actions_->rename({path}, {dialog->newName()}).result);
  });
  openDialog(dialog);
}

void SearchWindowFileOps::showBatchRenameDialog(const std::vector<ResultRow>& rows) {
  QWidget* over = window_.widget();
  if (!over) return;
  auto* dialog = new BatchRenameDialog(over, static_cast<int>(rows.size()));
  connect(dialog, &MessageDialog::answered, this, [this, dialog, paths = ResultRow::pathsOf(rows)](int button) {
    if (button != 0) return;
    runInBackground(QStringLiteral("Переименование"), static_cast<int64_t>(paths.size()),
                    [paths, mode = dialog->rule()](FileActions& a, Run& run) {
                      return a.batchRename(paths, mode, run).result;
                    });
  });
  openDialog(dialog);
}

void SearchWindowFileOps::undoLast() {
  auto group = actions_->takeUndoGroup();
  // With nothing to undo, afterUndo(nullopt) gives the message. No search runs, so the finish is
  // signalled directly.
  if (!group) {
    showOutcome(actions::afterUndo(std::nullopt));
    window_.finishedWithoutChange();
    return;
  }
  // Copying back between disks, or many steps: on the worker, with the
  // dialog; the window stays responsive.
  if (group->crossDevice || group->steps.size() >= 4) {
    const auto steps = static_cast<int64_t>(group->steps.size());
    const QString title = shown(actions::undoDialogTitle(group->title));
    // The group is moved into a shared_ptr, so the copyable std::function can hold it without
    // copying the steps.
    auto taken = std::make_shared<const FileActions::UndoGroup>(std::move(*group));
    startJob(title, steps, [taken](FileActions& a, Run& run) { return a.undoGroup(*taken, run); }, true);
    return;
  }
  // An inline undo runs with a default Run that has no progress and is not admitted to the
  // registry.
  Run run;
  const Result result = actions_->undoGroup(*group, run);
  showOutcome(actions::afterUndo(result));
  window_.searchAfter(result.changedPaths);
}

// ---------------------------------------------------------------- the controller's side

SearchWindowFileOps& SearchWindowController::fileOps() {
  // Created lazily on first use. Each lambda captures the controller, so the callbacks always read
  // its current window and rows.
  if (!fileOps_) {
    fileOps_ = std::make_unique<SearchWindowFileOps>(SearchWindowFileOps::Window{
        .widget = [this]() -> QWidget* { return window(); },
        .rows = [this] { return commandRows(); },
        .hint = [this](const QString& text) { showActionHint(text); },
        .searchAfter = [this](const std::vector<std::string>& changed) { searchAfterAction(changed); },
        .finishedWithoutChange = [this] { emit fileActionFinished(); },
    });
  }
  return *fileOps_;
}

void SearchWindowController::moveSelected() { fileOps().moveRows(); }
void SearchWindowController::copyToSelected() { fileOps().copyRows(); }
void SearchWindowController::duplicateSelected() { fileOps().duplicateRows(); }
void SearchWindowController::compressSelected() { fileOps().compressRows(); }
void SearchWindowController::trashSelected() { fileOps().trashRows(); }
void SearchWindowController::renameSelected() { fileOps().renameRows(); }
void SearchWindowController::undoLastAction() { fileOps().undoLast(); }
// These const queries never create the object: before the first command they give false or an
// empty title.
bool SearchWindowController::canUndo() const { return fileOps_ && fileOps_->canUndo(); }
QString SearchWindowController::lastActionTitle() const { return fileOps_ ? fileOps_->lastActionTitle() : QString(); }
QString SearchWindowController::undoTitle() const { return fileOps_ ? fileOps_->undoTitle() : QString(); }
// Unlike the queries above, this creates the object if needed.
actions::FileActions& SearchWindowController::fileActions() { return fileOps().actions(); }

void SearchWindowController::runInBackground(const QString& title, int64_t total, FileOperation operation) {
  fileOps().runInBackground(title, total, std::move(operation));
}

void SearchWindowController::finishAction(const actions::FileActions::Result& result) { fileOps().finish(result); }

void SearchWindowController::presentProblems(const QString& title, const std::vector<std::string>& lines) {
  fileOps().presentProblems(title, lines);
}

void SearchWindowController::stopFileOperations() {
  // Stop only runs if a command has ever created the object.
  if (fileOps_) fileOps_->stop();
}

QDialog* SearchWindowController::currentDialog() const { return fileOps_ ? fileOps_->currentDialog() : nullptr; }

void SearchWindowController::searchAfterAction(const std::vector<std::string>& changed) {
  // The changed paths pass the index's live-update queue before they are
  // in; a search sent now could still list the old names. So the search
  // waits for the index to have them.
  service_.refreshPaths(changed, [self = QPointer(this)] {
    if (!self) return;
    // This search sees every change signalled so far, so a re-search
    // pending for them has nothing left to do.
    self->road_.cancelResearch();
    self->runSearch(true);
    // Emitted right after the new search starts, so listeners see the operation as finished only
    // once the index has the changed paths.
    emit self->fileActionFinished();
  });
}
