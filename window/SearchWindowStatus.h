#pragma once
// What the search window says about itself: the status line (the index
// service's text, held for a while, and the figures of the rows on display),
// the indexing overlay, the hint line with its short-lived action hints, and
// the empty state. Its timers run on the window's clock.
#include <QString>

#include <vector>

#include "platform/Clock.h"

class SearchWindowController;

class StatusPresenter {
 public:
  StatusPresenter(SearchWindowController& window, platform::Clock& clock);
  StatusPresenter(const StatusPresenter&) = delete;
  StatusPresenter& operator=(const StatusPresenter&) = delete;

  // The index service's text: shown from the next turn of the event loop
  // and cleared statusClearDelay later unless another text came meanwhile
  // (a later identical text is cleared by the earlier timer too). "Готово"
  // while the window is in the background asks for attention.
  void setStatus(const std::string& text);
  void refresh();
  // A short-lived hint in the hint line, for actionHintDelay seconds; a
  // newer hint owns the line and its own time.
  void showActionHint(const QString& text);
  // The keyboard hint for the window's width.
  void updateHintText();
  void updateEmptyState(const QString& query);

  const QString& statusText() const { return statusText_; }
  const QString& actionHint() const { return actionHint_; }
  const QString& hintBaseText() const { return hintBaseText_; }

  // How long a status text and an action hint stay, in seconds.
  double statusClearDelay = 6.0;
  double actionHintDelay = 4.0;

 private:
  // Keeps a timer until it has run; finished ones make room.
  void keep(platform::Timer timer);

  SearchWindowController& c_;
  platform::Clock& clock_;
  QString statusText_ = QStringLiteral("Готовлю индекс…");
  QString actionHint_;
  QString hintBaseText_;
  std::vector<platform::Timer> timers_;
};
