// The search window's file operations: the commands on the selected rows
// that change files (move, copy, duplicate, compress, trash, rename), undo,
// the background runner with its progress sheet, and the common ending.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

#include "actions/Outcome.h"
#include "platform/FileOps.h"
#include "platform/Queues.h"
#include "service/IndexController.h"
#include "ui/MessageSheet.h"
#include "window/BatchRenameSheet.h"
#include "window/ProgressSheet.h"
#include "window/RenameSheet.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"

namespace {

using actions::FileActions;

QString shown(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::vector<std::string> pathsOf(const std::vector<ResultRow>& rows) {
  std::vector<std::string> paths;
  paths.reserve(rows.size());
  for (const ResultRow& r : rows) paths.push_back(r.path);
  return paths;
}

// The runs of one window's batches. Closing cancels them all and waits until
// each has stopped at its current item; nothing starts after that.
class Runs {
 public:
  bool add(const std::shared_ptr<FileActions::Run>& run) {
    std::lock_guard lk(mu_);
    if (closing_) return false;
    runs_.insert(run);
    return true;
  }
  void remove(const std::shared_ptr<FileActions::Run>& run) {
    std::lock_guard lk(mu_);
    runs_.erase(run);
    idle_.notify_all();
  }
  bool closing() const {
    std::lock_guard lk(mu_);
    return closing_;
  }
  void closeAndWait() {
    std::unique_lock lk(mu_);
    closing_ = true;
    for (const auto& r : runs_) r->cancel();
    idle_.wait(lk, [&] { return runs_.empty(); });
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable idle_;
  std::set<std::shared_ptr<FileActions::Run>> runs_;
  bool closing_ = false;
};

// What the window shows after an operation or an undo, before its rows.
void showOutcome(SearchWindowController& c, const actions::Outcome& o) {
  if (!o.hint.empty()) c.showActionHint(shown(o.hint));
  if (!o.problemsTitle.empty()) c.presentProblems(shown(o.problemsTitle), o.problems);
}

}  // namespace

// The window's side of the file operations. Lives on the main thread; the
// workers reach it only through a weak pointer locked on the main thread.
struct SearchWindowController::FileOps {
  explicit FileOps(SearchWindowController& o) : owner(o) {}
  ~FileOps() { runs->closeAndWait(); }

  SearchWindowController& owner;
  std::shared_ptr<FileActions> actions = std::make_shared<FileActions>();
  std::shared_ptr<Runs> runs = std::make_shared<Runs>();
  platform::ConcurrentQueue queue{"vantrel.fileops", platform::Priority::userInitiated};

  struct Job {
    std::unique_ptr<ProgressSheet> sheet;
    bool undo = false;
  };
  std::map<int64_t, Job> jobs;
  int64_t lastJob = 0;
  // Sheets opened over the window, newest last.
  std::vector<QPointer<QDialog>> sheets;
  QString lastFolder;

  ProgressSheet* sheetOf(int64_t id) {
    const auto it = jobs.find(id);
    return it == jobs.end() ? nullptr : it->second.sheet.get();
  }
};

SearchWindowController::FileOps& SearchWindowController::fileOps() {
  if (!fileOps_) fileOps_ = std::make_shared<FileOps>(*this);
  return *fileOps_;
}

FileActions& SearchWindowController::fileActions() { return *fileOps().actions; }

bool SearchWindowController::canUndo() const { return fileOps_ && fileOps_->actions->canUndo(); }

QString SearchWindowController::lastActionTitle() const {
  return fileOps_ ? shown(fileOps_->actions->lastActionTitle()) : QString();
}

QString SearchWindowController::undoTitle() const {
  return fileOps_ ? shown(fileOps_->actions->undoTitle()) : QString();
}

void SearchWindowController::stopFileOperations() {
  if (fileOps_) fileOps_->runs->closeAndWait();
}

QDialog* SearchWindowController::currentSheet() const {
  if (!fileOps_) return nullptr;
  for (auto it = fileOps_->sheets.rbegin(); it != fileOps_->sheets.rend(); ++it)
    if (*it && (*it)->isVisible()) return it->data();
  return nullptr;
}

void SearchWindowController::openSheet(QDialog* sheet) {
  auto& list = fileOps().sheets;
  std::erase_if(list, [](const QPointer<QDialog>& d) { return !d; });
  list.emplace_back(sheet);
  sheet->open();
}

// ---------------------------------------------------------------- the runner

void SearchWindowController::runInBackground(const QString& title, int64_t total, FileOperation operation) {
  startJob(title, total, std::move(operation), false);
}

void SearchWindowController::runOnCommandPaths(const QString& title, PathsOperation operation) {
  std::vector<std::string> paths = pathsOf(commandRows());
  if (paths.empty()) return;
  const auto total = static_cast<int64_t>(paths.size());
  runInBackground(title, total, [paths = std::move(paths), operation = std::move(operation)](FileActions& a,
                                                                                             FileActions::Run& run) {
    return operation(a, paths, run);
  });
}

void SearchWindowController::startJob(const QString& title, int64_t total, FileOperation operation, bool undo) {
  FileOps& f = fileOps();
  const int64_t id = ++f.lastJob;
  FileOps::Job job;
  job.undo = undo;
  const std::weak_ptr<FileOps> weak = fileOps_;

  // An undo always shows its sheet: it may copy back between disks, and it
  // cannot be stopped halfway, so the window waits for it.
  FileActions::Run::Progress progress;
  if (total >= 4 || undo) {
    job.sheet = std::make_unique<ProgressSheet>(title);
    // One update waits on the main thread at a time and shows the latest
    // count when it runs: a fast batch never floods the event loop with
    // a thousand repaints of the bar.
    struct Latest {
      std::atomic<int64_t> done{0}, total{0};
      std::atomic<bool> posted{false};
    };
    progress = [weak, id, latest = std::make_shared<Latest>()](int64_t done, int64_t all) {
      latest->done = done;
      latest->total = all;
      if (latest->posted.exchange(true)) return;
      platform::runOnMain([weak, id, latest] {
        latest->posted = false;
        if (const auto self = weak.lock())
          if (ProgressSheet* sheet = self->sheetOf(id)) sheet->update(latest->done, latest->total);
      });
    };
  }
  auto run = std::make_shared<FileActions::Run>(std::move(progress));
  if (!f.runs->add(run)) return;  // the window is closing
  if (ProgressSheet* sheet = job.sheet.get()) {
    sheet->onCancel = [run] { run->cancel(); };
    sheet->setCancellable(!undo);
    sheet->show(window_);
    f.sheets.emplace_back(sheet->panel());
    sheet->update(0, total);
  }
  f.jobs.emplace(id, std::move(job));

  f.queue.async([actions = f.actions, runs = f.runs, run, operation = std::move(operation), weak, id] {
    // Closed before the worker started: the operation does not run.
    if (runs->closing()) {
      runs->remove(run);
      return;
    }
    FileActions::Result result = operation(*actions, *run);
    runs->remove(run);
    platform::runOnMain([weak, id, result = std::move(result)] {
      if (const auto self = weak.lock()) self->owner.endJob(id, result);
    });
  });
}

void SearchWindowController::endJob(int64_t id, const FileActions::Result& result) {
  FileOps& f = fileOps();
  const auto it = f.jobs.find(id);
  if (it == f.jobs.end()) return;
  FileOps::Job job = std::move(it->second);
  f.jobs.erase(it);
  if (job.sheet) job.sheet->close();
  if (job.undo) {
    showOutcome(*this, actions::afterUndo(result));
    searchAfterAction(result.changedPaths);
  } else {
    finishAction(result);
  }
}

void SearchWindowController::finishAction(const FileActions::Result& result) {
  showOutcome(*this, actions::afterOperation(result));
  searchAfterAction(result.changedPaths);
}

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
    emit self->fileActionFinished();
  });
}

void SearchWindowController::presentProblems(const QString& title, const std::vector<std::string>& lines) {
  if (!window_) return;
  auto* sheet = new MessageSheet(window_, title, shown(actions::problemsText(lines)), {QStringLiteral("ОК")});
  sheet->setObjectName(QStringLiteral("problemsSheet"));
  openSheet(sheet);
}

// ---------------------------------------------------------------- commands

void SearchWindowController::moveSelected() { chooseFolderAndAct(false); }

void SearchWindowController::copyToSelected() { chooseFolderAndAct(true); }

void SearchWindowController::chooseFolderAndAct(bool copy) {
  const std::vector<ResultRow> rows = commandRows();
  if (rows.empty() || !window_) return;
  FileOps& f = fileOps();
  auto* dialog = new QFileDialog(window_, copy ? QStringLiteral("Выберите папку, куда копировать.")
                                               : QStringLiteral("Выберите папку, куда переместить."));
  dialog->setObjectName(QStringLiteral("folderChoice"));
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  dialog->setLabelText(QFileDialog::Accept, copy ? QStringLiteral("Копировать") : QStringLiteral("Переместить"));
  dialog->setDirectory(f.lastFolder.isEmpty() ? QDir::homePath() : f.lastFolder);
  dialog->setWindowModality(Qt::WindowModal);
  connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
  connect(dialog, &QFileDialog::fileSelected, this, [this, copy, paths = pathsOf(rows)](const QString& chosen) {
    if (chosen.isEmpty()) return;
    fileOps().lastFolder = chosen;
    const std::string folder = QFile::encodeName(chosen).toStdString();
    runInBackground(copy ? QStringLiteral("Копирование") : QStringLiteral("Перенос"),
                    static_cast<int64_t>(paths.size()),
                    [copy, paths, folder](FileActions& a, FileActions::Run& run) {
                      return copy ? a.copy(paths, folder, run) : a.move(paths, folder, run);
                    });
  });
  openSheet(dialog);
}

void SearchWindowController::duplicateSelected() {
  runOnCommandPaths(QStringLiteral("Дублирование"), [](FileActions& a, const auto& paths, FileActions::Run& run) {
    return a.duplicate(paths, run);
  });
}

void SearchWindowController::compressSelected() {
  runOnCommandPaths(QStringLiteral("Сжатие в архив"), [](FileActions& a, const auto& paths, FileActions::Run& run) {
    return a.compress(paths, run);
  });
}

void SearchWindowController::trashSelected() {
  const std::vector<ResultRow> rows = commandRows();
  if (rows.empty() || !window_) return;
  const bool one = rows.size() == 1;
  const QString message = one ? QStringLiteral("Переместить «") + shown(rows.front().name) + QStringLiteral("» в корзину?")
                              : QStringLiteral("Переместить выбранные файлы и папки в корзину?");
  const QString informative =
      one ? QStringLiteral("Файл можно вернуть: «Отменить действие с файлом» в меню «Правка» или из Корзины.")
          : QStringLiteral("Выбрано: %1. Всё можно вернуть: «Отменить действие с файлом» в меню «Правка» или из Корзины.")
                .arg(rows.size());
  auto* sheet = new MessageSheet(window_, message, informative, {QStringLiteral("В корзину"), QStringLiteral("Отмена")},
                                 MessageSheet::Style::warning);
  sheet->setObjectName(QStringLiteral("trashQuestion"));
  connect(sheet, &MessageSheet::answered, this, [this, paths = pathsOf(rows)](int button) {
    if (button != 0) return;
    runInBackground(QStringLiteral("В корзину"), static_cast<int64_t>(paths.size()),
                    [paths](FileActions& a, FileActions::Run& run) { return a.trash(paths, run); });
  });
  openSheet(sheet);
}

void SearchWindowController::renameSelected() {
  const std::vector<ResultRow> rows = commandRows();
  if (rows.empty()) return;
  if (rows.size() == 1)
    showRenameSheet(rows.front());
  else
    showBatchRenameSheet(rows);
}

void SearchWindowController::showRenameSheet(const ResultRow& row) {
  if (!window_) return;
  // The name as it is on the disk: the row's name is repaired for display.
  auto* sheet = new RenameSheet(window_, std::string(platform::lastComponent(row.path)));
  connect(sheet, &MessageSheet::answered, this, [this, sheet, path = row.path](int button) {
    if (button != 0) return;
    // One move, on the main thread.
    finishAction(fileActions().rename({path}, {sheet->newName()}).result);
  });
  openSheet(sheet);
}

void SearchWindowController::showBatchRenameSheet(const std::vector<ResultRow>& rows) {
  if (!window_) return;
  auto* sheet = new BatchRenameSheet(window_, static_cast<int>(rows.size()));
  connect(sheet, &MessageSheet::answered, this, [this, sheet, paths = pathsOf(rows)](int button) {
    if (button != 0) return;
    runInBackground(QStringLiteral("Переименование"), static_cast<int64_t>(paths.size()),
                    [paths, mode = sheet->rule()](FileActions& a, FileActions::Run& run) {
                      return a.batchRename(paths, mode, run).result;
                    });
  });
  openSheet(sheet);
}

void SearchWindowController::undoLastAction() {
  auto group = fileActions().takeUndoGroup();
  if (!group) {
    showOutcome(*this, actions::afterUndo(std::nullopt));
    emit fileActionFinished();
    return;
  }
  // Copying back between disks, or many steps: on the worker, with the
  // sheet; the window stays responsive.
  if (group->crossDevice || group->steps.size() >= 4) {
    const auto steps = static_cast<int64_t>(group->steps.size());
    const QString title = shown(actions::undoSheetTitle(group->title));
    auto taken = std::make_shared<const FileActions::UndoGroup>(std::move(*group));
    startJob(title, steps, [taken](FileActions& a, FileActions::Run& run) { return a.undoGroup(*taken, run); },
             true);
    return;
  }
  FileActions::Run run;
  const FileActions::Result result = fileActions().undoGroup(*group, run);
  showOutcome(*this, actions::afterUndo(result));
  searchAfterAction(result.changedPaths);
}
