// The search window's entries from outside: a query handed over by the URL
// handler and a folder handed over by the desktop's "open with".
#include <QString>

#include "service/Records.h"
#include "window/SearchField.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"
#include "window/SidebarView.h"

void SearchWindowController::applyExternalQuery(const QString& text) {
  if (!window_) return;
  // A folder an earlier start handed over was for that start: a link
  // searches everywhere again (the user's own choices stay).
  const FilterState current = window_->sidebar->state();
  if (handedOverFolder_ && current.pathPrefix == handedOverFolder_) {
    FilterState next = current;
    next.pathPrefix.reset();
    window_->sidebar->setState(next);
    updateFilterBar();
  }
  handedOverFolder_.reset();
  if (!text.isEmpty()) window_->searchField->setText(text);
  runSearch(true);
}

void SearchWindowController::searchInFolder(const std::string& path) {
  if (!window_) return;
  FilterState only;
  only.pathPrefix = path;
  window_->sidebar->setState(only);
  handedOverFolder_ = path;
  updateFilterBar();
  show();
  runSearch(true);
  const auto slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) name = path;
  showActionHint(QStringLiteral("Ищу в папке «") + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) +
                 QStringLiteral("»"));
}
