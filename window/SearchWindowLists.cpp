// The search window's saved searches and recent queries: saving the current
// search under a free name, putting a saved search or a recent query back,
// and clearing both lists. The lists live in the settings store and are
// read afresh on every access, so a change made by the settings window or
// an import shows at once.
#include <QString>

#include "window/SearchField.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"
#include "window/SidebarView.h"

std::vector<SearchWindowController::SavedSearch> SearchWindowController::savedSearches() const {
  return QueryLists().savedSearches();
}

std::vector<std::string> SearchWindowController::recentQueries() const { return QueryLists().recentQueries(); }

void SearchWindowController::saveCurrentSearch() {
  if (!window_) return;
  const QByteArray text = window_->searchField->text().toUtf8();
  const auto saved = QueryLists().saveSearch(text.toStdString(), window_->sidebar->state());
  if (!saved) return;
  showActionHint(QStringLiteral("Поиск сохранён: ") +
                 QString::fromUtf8(saved->name.data(), static_cast<qsizetype>(saved->name.size())));
}

void SearchWindowController::applySavedSearch(const SavedSearch& search) {
  if (!window_) return;
  window_->searchField->setText(QString::fromUtf8(search.query.data(), static_cast<qsizetype>(search.query.size())));
  window_->sidebar->setState(search.filterState());
  runSearch(true);
  show();
}

void SearchWindowController::applyRecent(const QString& query) {
  if (!window_) return;
  window_->searchField->setText(query);
  show();
}

void SearchWindowController::clearRecent() { QueryLists().clearRecent(); }

void SearchWindowController::clearSavedSearches() {
  QueryLists().clearSavedSearches();
  showActionHint(QStringLiteral("Сохранённые поиски удалены"));
}
