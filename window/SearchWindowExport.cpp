#include "window/SearchWindowExport.h"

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
#include "window/SearchWindowFileOps.h"

namespace {
constexpr int kDuplicateLimit = 500;
}  // namespace

SearchWindowExport::SearchWindowExport(IndexController& service, Window window)
    : service_(service), window_(std::move(window)) {}

// ---------------------------------------------------------------- duplicates

void SearchWindowExport::showDuplicates() {
  if (!window_.widget()) return;
  window_.show();
  shownAt_ = window_.searchToken();
  requestDuplicates(true);
}

void SearchWindowExport::requestDuplicates(bool first) {
  if (!window_.widget()) return;
  QPointer<SearchWindowExport> self(this);
  service_.findDuplicates(
      kDuplicateLimit,
      [self, first](SearchResponse response) {
        // The answer counts only while no search has started since: the
        // next search of any kind ends the list.
        if (!self || !self->window_.widget() || !self->duplicatesShown()) return;
        SearchWindowExport& e = *self;
        // Asked for again, a list the time limit cut short (a busy machine)
        // would put part of the groups, or none, in place of a whole list:
        // the list on display stays until a later change asks once more.
        if (!first && response.partial) {
          emit e.duplicatesKept();
          return;
        }
        ResultsModel& model = *e.window_.model;
        ResultsTable& table = *e.window_.widget()->table;
        // Asked for again after an index change, the list keeps the selected
        // file where it now is, else the selection by position. What is
        // selected is read now, not when the list was asked for: the first
        // list may have come in between.
        const QList<int> previous = table.selectedRowIndexes();
        std::optional<std::string> remembered;
        if (!previous.isEmpty() && static_cast<size_t>(previous.front()) < model.rows().size())
          remembered = model.rows()[static_cast<size_t>(previous.front())].path;
        e.window_.listFigures(response.milliseconds, std::move(response.note));
        model.setRows(std::move(response.rows));
        const auto& list = model.rows();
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
        e.window_.listChanged();
        emit e.duplicatesApplied();
      },
      std::weak_ptr<const void>(alive_));
}

// ---------------------------------------------------------------- CSV

void SearchWindowExport::exportCSV() {
  SearchWindow* w = window_.widget();
  if (!w) return;
  if (window_.model->rows().empty()) {
    window_.fileOps().presentProblems(QStringLiteral("Нечего выгружать"), {"Сначала найдите файлы — список пуст."});
    return;
  }
  auto* dialog = new QFileDialog(w, QStringLiteral("Выгрузить результаты в CSV"));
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
    if (chosen.isEmpty() || !window_.widget()) return;
    // The rows as they are now; the file is written off the main thread
    // (the folder may be on a server that does not answer).
    QPointer<SearchWindowExport> self(this);
    platform::runOnOwnThread(platform::Priority::userInitiated,
                             [self, path = QFile::encodeName(chosen).toStdString(), rows = window_.model->rows()] {
                               const std::string error = CsvExport::save(path, rows);
                               const size_t written = rows.size();
                               platform::runOnMain([self, error, written] {
                                 if (!self) return;
                                 if (error.empty())
                                   self->window_.hint(QStringLiteral("Выгружено строк: %1").arg(written));
                                 else
                                   self->window_.fileOps().presentProblems(QStringLiteral("Не удалось сохранить"),
                                                                           {error});
                                 emit self->exportFinished();
                               });
                             });
  });
  window_.fileOps().openDialog(dialog);
}

// ---------------------------------------------------------------- the controller's side

SearchWindowExport& SearchWindowController::resultsExport() {
  if (!export_) {
    export_ = std::make_unique<SearchWindowExport>(
        service_, SearchWindowExport::Window{
                      .widget = [this] { return window(); },
                      .model = model_,
                      .show = [this] { show(); },
                      .searchToken = [this] { return searchToken(); },
                      .listFigures =
                          [this](double milliseconds, std::optional<std::string> note) {
                            road_.shown(milliseconds, std::move(note), road_.issues());
                          },
                      .listChanged =
                          [this] {
                            if (window_) updateEmptyState(window_->searchField->text());
                            refreshStatus();
                          },
                      .hint = [this](const QString& text) { showActionHint(text); },
                      .fileOps = [this]() -> SearchWindowFileOps& { return fileOps(); },
                  });
    SearchWindowExport* e = export_.get();
    connect(e, &SearchWindowExport::duplicatesApplied, this, &SearchWindowController::duplicatesApplied);
    connect(e, &SearchWindowExport::duplicatesKept, this, &SearchWindowController::duplicatesKept);
    connect(e, &SearchWindowExport::exportFinished, this, &SearchWindowController::exportFinished);
  }
  return *export_;
}

void SearchWindowController::showDuplicates() { resultsExport().showDuplicates(); }
void SearchWindowController::requestDuplicates(bool first) { resultsExport().requestDuplicates(first); }
bool SearchWindowController::duplicatesShown() const { return export_ && export_->duplicatesShown(); }
void SearchWindowController::exportResultsCSV() { resultsExport().exportCSV(); }
