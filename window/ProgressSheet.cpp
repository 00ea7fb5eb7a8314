/*
 * Shows the progress dialog of a batch: a Panel dialog that refuses the user's attempts to close
 * it, with a label and a bar at fixed positions that update() sets. show() either reparents the
 * dialog over a window as window-modal or centres it on the primary screen. close() acts once and
 * sets the Panel's closing flag before done(), so its own reject and closeEvent let it go. panel_
 * is guarded, and the methods that touch the widgets check it first.
 */
#include "window/ProgressSheet.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <climits>

#include "actions/Outcome.h"
#include "ui/WindowStyle.h"

namespace {

// A dialog the user cannot close: Escape, the window system's close button
// and reject() do nothing. The application quitting may close it (it asks
// every window first and would not quit otherwise); the batch is then
// stopped and waited for as the application leaves.
class Panel final : public QDialog {
 public:
  explicit Panel(QWidget* parent) : QDialog(parent) {}
  // Set only by ProgressSheet::close; until then reject and a spontaneous close do nothing.
  bool closing = false;

  void reject() override {
    if (closing) QDialog::reject();
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    // A close from code, such as the application quitting, is accepted; one from the window system
    // is refused unless closing is set.
    if (closing || !event->spontaneous())
      event->accept();
    else
      event->ignore();
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      event->accept();
      return;
    }
    QDialog::keyPressEvent(event);
  }
};

QString text(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

ProgressSheet::ProgressSheet(const QString& title) {
  // Made without a parent; show() gives it one.
  auto* panel = new Panel(nullptr);
  panel_ = panel;
  panel->setObjectName(QStringLiteral("progressSheet"));
  panel->setWindowTitle(title);
  panel->setFixedSize(420, 120);
  // A title bar without close, minimise or resize controls.
  panel->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

  label_ = new QLabel(QString::fromUtf8(actions::kPreparingText), panel);
  label_->setTextFormat(Qt::PlainText);
  label_->setFont(WindowStyle::font(13));
  label_->setGeometry(20, 24, 380, 18);

  bar_ = new QProgressBar(panel);
  bar_->setRange(0, 1);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  bar_->setGeometry(20, 54, 380, 14);

  cancel_ = new QPushButton(QStringLiteral("Отмена"), panel);
  cancel_->setObjectName(QStringLiteral("cancelButton"));
  cancel_->setAutoDefault(false);
  cancel_->setGeometry(320, 80, 80, 26);
  QObject::connect(cancel_, &QPushButton::clicked, panel, [this] { cancelPressed(); });
}

ProgressSheet::~ProgressSheet() {
  close();
  // deleteLater lets any event the panel is handling finish before it goes.
  if (panel_) panel_->deleteLater();
}

void ProgressSheet::show(QWidget* window) {
  if (!panel_) return;
  if (window) {
    const Qt::WindowFlags flags = panel_->windowFlags();
    // setParent would reset the window flags, so the current ones are passed back to keep the
    // title bar without controls.
    panel_->setParent(window, flags);
    panel_->setWindowModality(Qt::WindowModal);
    // open() shows it window-modal without blocking, unlike exec().
    panel_->open();
    return;
  }
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    panel_->move(screen->availableGeometry().center() - panel_->rect().center());
  panel_->show();
  panel_->raise();
  panel_->activateWindow();
}

void ProgressSheet::update(int64_t done, int64_t total) {
  if (!panel_) return;
  // The bar counts in int: very large totals are scaled down.
  const int64_t maximum = total < 1 ? 1 : total;
  // Example: a total of 5,000,000,000 gives scale 3 and a maximum of 1,666,666,666; a total of 0
  // gives a range of 0 to 1.
  const int64_t scale = maximum / INT_MAX + 1;
  bar_->setRange(0, static_cast<int>(maximum / scale));
  // done is clamped into 0..maximum before scaling, so the bar never leaves its range.
  bar_->setValue(static_cast<int>(std::clamp<int64_t>(done, 0, maximum) / scale));
  label_->setText(text(actions::progressText(done, total)));
}

void ProgressSheet::close() {
  if (finished_) return;
  finished_ = true;
  if (auto* panel = static_cast<Panel*>(panel_.data())) {
    panel->closing = true;
    panel->done(QDialog::Accepted);
    panel->hide();
  }
}

void ProgressSheet::cancelPressed() {
  // onCancel is told even when the dialog is already gone.
  if (onCancel) onCancel();
  if (!panel_) return;
  label_->setText(QString::fromUtf8(actions::kStoppingText));
  cancel_->setEnabled(false);
}

void ProgressSheet::setCancellable(bool cancellable) {
  if (panel_) cancel_->setEnabled(cancellable);
}
