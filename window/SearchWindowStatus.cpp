// The search window's status line, hint line, empty state, indexing overlay
// and access banner.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "service/IndexController.h"
#include "ui/BusyIndicator.h"
#include "window/ElidedLabel.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"
#include "window/SidebarView.h"
#include "window/StatusLine.h"
#include "window/WindowReport.h"

namespace {

// How long the attention request of a finished scan lasts while the window
// is in the background.
constexpr int kAttentionMs = 1000;

int ms(double seconds) { return static_cast<int>(std::lround(std::max(0.0, seconds) * 1000)); }

bool blank(const QString& s) {
  return std::all_of(s.begin(), s.end(), [](QChar c) { return c == u' ' || c == u'\t'; });
}

}  // namespace

QString SearchWindowController::longHint() {
  return QStringLiteral("↑↓ — выбрать · ↵ — открыть · Ctrl+↵ — показать в файловом менеджере · Space — просмотр");
}

QString SearchWindowController::shortHint() { return QStringLiteral("↵ открыть · Ctrl+↵ файловый менеджер"); }

// ---------------------------------------------------------------- status line

void SearchWindowController::setStatus(const std::string& text) {
  const QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  if (t.startsWith(QStringLiteral("Готово")) && !(window_ && window_->isActiveWindow())) {
    if (window_) QApplication::alert(window_, kAttentionMs);
    QApplication::beep();
    emit attentionRequested();
  }
  statusText_ = t;
  if (!window_) return;
  QTimer::singleShot(0, window_, [this, t] {
    refreshStatus();
    // Cleared when its time is over unless another text came meanwhile; a
    // later identical text is cleared by this earlier timer too.
    QTimer::singleShot(ms(statusClearDelay), window_, [this, t] {
      if (statusText_ != t) return;
      statusText_.clear();
      refreshStatus();
    });
  });
}

void SearchWindowController::refreshStatus() {
  if (!window_) return;
  SearchWindow& w = *window_;
  IndexController& service = service_;
  const int64_t total = service.totalCount();
  const bool scanning = service.isScanning();
  w.statusLabel->setText(StatusLine::compose(
      {statusText_, total, rows().size(), road_.lastSearchMS(), scanning, road_.note(), road_.issues()}));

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
  WindowReport::stateChanged(*this);
}

// ---------------------------------------------------------------- hint line

void SearchWindowController::showActionHint(const QString& text) {
  actionHint_ = text;
  if (!window_) return;
  window_->hintLabel->setText(text);
  window_->layoutNow();
  // A newer hint owns the line and its own time.
  QTimer::singleShot(ms(actionHintDelay), window_, [this, text] {
    if (actionHint_ != text) return;
    actionHint_.clear();
    window_->hintLabel->setText(hintBaseText_);
    window_->layoutNow();
  });
}

void SearchWindowController::updateHintText() {
  if (!window_) return;
  const bool useShort = sidebarDockedHidden_ || window_->mainView->width() < 860;
  hintBaseText_ = useShort ? shortHint() : longHint();
  if (!actionHint_.isEmpty()) return;  // the base text returns when the hint expires
  window_->hintLabel->setText(hintBaseText_);
  window_->layoutNow();
}

// ---------------------------------------------------------------- empty state

void SearchWindowController::updateEmptyState(const QString& query) {
  if (!window_) return;
  SearchWindow& w = *window_;
  QString text;
  if (duplicatesShown_) {
    // A list of duplicates answers no query: it is empty or it is not.
    if (rows().empty()) text = QStringLiteral("Ничего не найдено. Проверьте фильтры и раскладку клавиатуры.");
  } else if (blank(query) && !w.sidebar->state().isActive()) {
    if (rows().empty()) text = QStringLiteral("Начните вводить имя файла или папки");
  } else if (rows().empty()) {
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
