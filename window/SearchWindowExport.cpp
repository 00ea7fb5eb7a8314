// Taking the result list elsewhere: the duplicates view in place of the
// results, and the rows written to a CSV file the user chooses.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPointer>

#include <algorithm>
#include <ctime>

#include "actions/CsvExport.h"
#include "platform/Queues.h"
#include "service/IndexController.h"
#include "window/ResultsModel.h"
#include "window/ResultsTable.h"
#include "window/SearchField.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"

namespace {
constexpr int kDuplicateLimit = 500;
}  // namespace

// ---------------------------------------------------------------- duplicates

void SearchWindowController::showDuplicates() {
  if (!window_) return;
  show();
  duplicatesShown_ = true;
  requestDuplicates(true);
}

void SearchWindowController::requestDuplicates(bool first) {
  if (!window_) return;
  // The answer counts only while no search has started since: the next
  // search of any kind ends the list.
  const int64_t token = road_.token();
  QPointer<SearchWindowController> self(this);
  service_.findDuplicates(
      kDuplicateLimit,
      [self, token, first](SearchResponse response) {
        if (!self || !self->window_ || !self->road_.current(token) || !self->duplicatesShown_) return;
        SearchWindowController& c = *self;
        // Asked for again, a list the time limit cut short (a busy machine)
        // would put part of the groups, or none, in place of a whole list:
        // the list on display stays until a later change asks once more.
        if (!first && response.partial) {
          emit c.duplicatesKept();
          return;
        }
        ResultsTable& table = *c.window_->table;
        // Asked for again after an index change, the list keeps the selected
        // file where it now is, else the selection by position. What is
        // selected is read now, not when the list was asked for: the first
        // list may have come in between.
        const QList<int> previous = table.selectedRowIndexes();
        std::optional<std::string> remembered;
        if (!previous.isEmpty() && static_cast<size_t>(previous.front()) < c.rows().size())
          remembered = c.rows()[static_cast<size_t>(previous.front())].path;
        c.road_.shown(response.milliseconds, std::move(response.note), c.road_.issues());
        c.model_->setRows(std::move(response.rows));
        const auto& list = c.rows();
        if (first) {
          if (!list.empty()) table.selectOnly(0, false);
        } else {
          const auto it = remembered ? std::find_if(list.begin(), list.end(),
                                                    [&](const ResultRow& r) { return r.path == *remembered; })
                                     : list.end();
          if (it != list.end())
            table.selectOnly(static_cast<int>(it - list.begin()), false);
          else
            table.selectRows(previous);
        }
        // The empty state follows the list on display, not the search's.
        c.updateEmptyState(c.window_->searchField->text());
        c.refreshStatus();
        emit c.duplicatesApplied();
      },
      std::weak_ptr<const void>(alive_));
}

// ---------------------------------------------------------------- CSV

void SearchWindowController::exportResultsCSV() {
  if (!window_) return;
  if (rows().empty()) {
    presentProblems(QStringLiteral("Нечего выгружать"), {"Сначала найдите файлы — список пуст."});
    return;
  }
  auto* dialog = new QFileDialog(window_, QStringLiteral("Выгрузить результаты в CSV"));
  dialog->setObjectName(QStringLiteral("csvChoice"));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilter(QStringLiteral("CSV (*.csv)"));
  dialog->setDefaultSuffix(QStringLiteral("csv"));
  dialog->setDirectory(QDir::homePath());
  dialog->selectFile(QString::fromStdString(CsvExport::suggestedName(std::time(nullptr))));
  dialog->setWindowModality(Qt::WindowModal);
  connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
  connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& chosen) {
    if (chosen.isEmpty() || !window_) return;
    // The rows as they are now; the file is written off the main thread
    // (the folder may be on a server that does not answer).
    QPointer<SearchWindowController> self(this);
    platform::runOnOwnThread(platform::Priority::userInitiated,
                             [self, path = QFile::encodeName(chosen).toStdString(), rows = rows()] {
                               const std::string error = CsvExport::save(path, rows);
                               const size_t written = rows.size();
                               platform::runOnMain([self, error, written] {
                                 if (!self) return;
                                 if (error.empty())
                                   self->showActionHint(QStringLiteral("Выгружено строк: %1").arg(written));
                                 else
                                   self->presentProblems(QStringLiteral("Не удалось сохранить"), {error});
                                 emit self->exportFinished();
                               });
                             });
  });
  openSheet(dialog);
}
