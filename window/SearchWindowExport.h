#pragma once
// Taking the result list elsewhere: the groups of files with equal name and
// size in place of the results (until the next search of any kind), and the
// rows written to a CSV file the user chooses.
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "service/Records.h"

class IndexController;
class ResultsModel;
class SearchWindow;
class SearchWindowFileOps;

class SearchWindowExport final : public QObject {
  Q_OBJECT

 public:
  // What the export needs of the window.
  struct Window {
    // The window; none while it is gone.
    std::function<SearchWindow*()> widget;
    ResultsModel* model = nullptr;
    // Brings the window forward (which searches afresh).
    std::function<void()> show;
    // The token of the newest search: an answer counts only while it holds.
    std::function<int64_t()> searchToken;
    // The figures of the list now on display: its time and its note.
    std::function<void(double milliseconds, std::optional<std::string> note)> listFigures;
    // The empty state and the status line, after the list changed.
    std::function<void()> listChanged;
    std::function<void(const QString&)> hint;
    // The dialogs and the problems dialog.
    std::function<SearchWindowFileOps&()> fileOps;
  };

  SearchWindowExport(IndexController& service, Window window);

  // The duplicates in place of the results.
  void showDuplicates();
  // Asks for the duplicates again (first: the list replaces the results;
  // else it replaces the list on display, unless cut short).
  void requestDuplicates(bool first);
  // Until a search of any kind starts (it raises the token).
  bool duplicatesShown() const { return shownAt_ && *shownAt_ == window_.searchToken(); }

  // The rows as a CSV file the user chooses.
  void exportCSV();

 signals:
  void duplicatesApplied();
  void duplicatesKept();
  void exportFinished();

 private:
  IndexController& service_;
  Window window_;
  // The search token when the list of duplicates was put on display.
  std::optional<int64_t> shownAt_;
  // Answers are tied to this: an export that is gone gets none.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
