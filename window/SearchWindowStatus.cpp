// The search window's status line, hint line, empty state, indexing overlay
// and access banner.
#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <cmath>

#include "service/IndexController.h"
#include "ui/BusyIndicator.h"
#include "window/ElidedLabel.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"
#include "window/SearchWindowStatus.h"
#include "window/SidebarView.h"
#include "window/StatusLine.h"
#include "window/WindowReport.h"

namespace {

// How long the attention request of a finished scan lasts while the window
// is in the background.
constexpr int kAttentionMs = 1000;

// Whole milliseconds, as the window's timers have always counted.
platform::Clock::Duration after(double seconds) {
  return std::chrono::milliseconds(std::lround(std::max(0.0, seconds) * 1000));
}

bool blank(const QString& s) {
  return std::all_of(s.begin(), s.end(), [](QChar c) { return c == u' ' || c == u'\t'; });
}

}  // namespace

QString SearchWindowController::longHint() {
  return QStringLiteral("↑↓ — выбрать · ↵ — открыть · Ctrl+↵ — показать в файловом менеджере · Space — просмотр");
}

QString SearchWindowController::shortHint() { return QStringLiteral("↵ открыть · Ctrl+↵ файловый менеджер"); }

void SearchWindowController::setStatus(const std::string& text) { status_.setStatus(text); }
void SearchWindowController::refreshStatus() { status_.refresh(); }
void SearchWindowController::showActionHint(const QString& text) { status_.showActionHint(text); }
void SearchWindowController::updateHintText() { status_.updateHintText(); }
void SearchWindowController::updateEmptyState(const QString& query) { status_.updateEmptyState(query); }

StatusPresenter::StatusPresenter(SearchWindowController& window, platform::Clock& clock)
    : c_(window), clock_(clock), hintBaseText_(SearchWindowController::longHint()) {}

void StatusPresenter::keep(platform::Timer timer) {
  std::erase_if(timers_, [](const platform::Timer& t) { return !t.pending(); });
  timers_.push_back(std::move(timer));
}

// ---------------------------------------------------------------- status line

void StatusPresenter::setStatus(const std::string& text) {
  SearchWindow* window = c_.window();
  const QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  if (t.startsWith(QStringLiteral("Готово")) && !(window && window->isActiveWindow())) {
    if (window) QApplication::alert(window, kAttentionMs);
    QApplication::beep();
    emit c_.attentionRequested();
  }
  statusText_ = t;
  if (!window) return;
  keep(clock_.schedule(platform::Clock::Duration::zero(), [this, t] {
    refresh();
    // Cleared when its time is over unless another text came meanwhile; a
    // later identical text is cleared by this earlier timer too.
    keep(clock_.schedule(after(statusClearDelay), [this, t] {
      if (statusText_ != t) return;
      statusText_.clear();
      refresh();
    }));
  }));
}

void StatusPresenter::refresh() {
  if (!c_.window()) return;
  SearchWindow& w = *c_.window();
  IndexController& service = c_.service();
  const int64_t total = service.totalCount();
  const bool scanning = service.isScanning();
  w.statusLabel->setText(StatusLine::compose(
      {statusText_, total, c_.rows().size(), c_.lastSearchMS(), scanning, c_.searchNote(), c_.issues()}));

  // The overlay covers the window only while the very first index is built;
  // a rescan of an index with entries shows "индексация…" instead.
  if (scanning && total == 0) {
    if (w.indexingOverlay->isHidden()) {
      w.indexingOverlay->show();
      w.indexingSpinner->start();
    }
    w.indexingSubtitle->setText(statusText_.isEmpty() ? QStringLiteral("Готовлю индекс…") : statusText_);
  } else if (!w.indexingOverlay->isHidden()) {
    w.indexingOverlay->hide();
    w.indexingSpinner->stop();
  }
  w.layoutNow();
  WindowReport::stateChanged(c_);
}

// ---------------------------------------------------------------- hint line

void StatusPresenter::showActionHint(const QString& text) {
  actionHint_ = text;
  if (!c_.window()) return;
  c_.window()->hintLabel->setText(text);
  c_.window()->layoutNow();
  // A newer hint owns the line and its own time.
  keep(clock_.schedule(after(actionHintDelay), [this, text] {
    if (actionHint_ != text || !c_.window()) return;
    actionHint_.clear();
    c_.window()->hintLabel->setText(hintBaseText_);
    c_.window()->layoutNow();
  }));
}

void StatusPresenter::updateHintText() {
  if (!c_.window()) return;
  SearchWindow& w = *c_.window();
  const bool useShort = c_.effectiveCompact() || w.mainView->width() < 860;
  hintBaseText_ = useShort ? SearchWindowController::shortHint() : SearchWindowController::longHint();
  if (!actionHint_.isEmpty()) return;  // the base text returns when the hint expires
  w.hintLabel->setText(hintBaseText_);
  w.layoutNow();
}

// ---------------------------------------------------------------- empty state

void StatusPresenter::updateEmptyState(const QString& query) {
  if (!c_.window()) return;
  SearchWindow& w = *c_.window();
  const bool none = c_.rows().empty();
  QString text;
  if (c_.duplicatesShown()) {
    // A list of duplicates answers no query: it is empty or it is not.
    if (none) text = QStringLiteral("Ничего не найдено. Проверьте фильтры и раскладку клавиатуры.");
  } else if (blank(query) && !w.sidebar->state().isActive()) {
    if (none) text = QStringLiteral("Начните вводить имя файла или папки");
  } else if (none) {
    text = QStringLiteral("Ничего не найдено. Проверьте фильтры и раскладку клавиатуры.");
  }
  w.emptyLabel->setText(text);
  w.emptyLabel->setVisible(!text.isEmpty());
  w.emptyIcon->setVisible(!text.isEmpty());
  w.layoutNow();
}

// ---------------------------------------------------------------- banner

void SearchWindowController::permissionsChanged(const QVariant& object) {
  if (!window_) return;
  if (object.typeId() == QMetaType::QString) {
    window_->setBannerTitle(object.toString());
    window_->banner->show();
  } else {
    window_->banner->hide();
  }
}
