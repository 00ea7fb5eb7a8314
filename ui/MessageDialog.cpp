/*
 * Builds a window-modal alert: an icon column beside a stacked message and informative text, with
 * a button box below. Every button click, and the dialog's own rejection, goes through finish,
 * which acts on the first answer only. It closes the dialog as Accepted for index 0 and Rejected
 * otherwise, emits answered and schedules the dialog's deletion. answer() drives that same path
 * from code.
 */
#include "ui/MessageDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/WindowStyle.h"

MessageDialog::MessageDialog(QWidget* window, const QString& message, const QString& informative,
                           const QStringList& buttons, Style style)
    : QDialog(window) {
  setObjectName(QStringLiteral("messageDialog"));
  // Window-modal blocks input to the parent window and its ancestors only, not to the rest of the
  // application.
  setWindowModality(Qt::WindowModal);
  // CustomizeWindowHint turns off the default decorations, so only a title bar is requested, with
  // no close or minimize buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle(message);

  auto* icon = new QLabel(this);
  // The warning style takes the style's warning icon; the plain style takes the application's
  // window icon, or the style's information icon when the application has none.
  const QIcon image = style == Style::warning ? QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning)
                      : QApplication::windowIcon().isNull()
                          ? QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation)
                          : QApplication::windowIcon();
  // A 48-pixel image in a 56-pixel-wide column leaves 4 pixels on each side.
  icon->setPixmap(image.pixmap(48, 48));
  icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  icon->setFixedWidth(56);

  message_ = new QLabel(message, this);
  message_->setObjectName(QStringLiteral("message"));
  message_->setTextFormat(Qt::PlainText);
  message_->setWordWrap(true);
  message_->setFont(WindowStyle::font(13, QFont::DemiBold));
  informative_ = new QLabel(informative, this);
  informative_->setObjectName(QStringLiteral("informative"));
  informative_->setTextFormat(Qt::PlainText);
  informative_->setWordWrap(true);
  informative_->setFont(WindowStyle::font(12));
  // An empty informative text is hidden, so it adds no empty line under the message.
  informative_->setVisible(!informative.isEmpty());
  for (QLabel* l : {message_, informative_}) l->setTextInteractionFlags(Qt::TextSelectableByMouse);

  box_ = new QDialogButtonBox(this);
  for (qsizetype i = 0; i < buttons.size(); ++i) {
    // The first button confirms; "Отмена" and any other one answer no.
    auto* b = box_->addButton(buttons[i], i == 0 ? QDialogButtonBox::AcceptRole : QDialogButtonBox::RejectRole);
    // Only the first button is default, so Return presses it.
    b->setDefault(i == 0);
    b->setAutoDefault(i == 0);
    buttons_.push_back(b);
    // The index is captured by value, so finish receives the button's position in the list, not
    // its role.
    connect(b, &QPushButton::clicked, this, [this, i] { finish(static_cast<int>(i)); });
  }

  // Kept as a member so that setAccessory can append below the texts.
  texts_ = new QVBoxLayout;
  texts_->setSpacing(8);
  texts_->addWidget(message_);
  texts_->addWidget(informative_);
  auto* row = new QHBoxLayout;
  row->setSpacing(14);
  row->addWidget(icon, 0, Qt::AlignTop);
  row->addLayout(texts_, 1);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(20, 20, 20, 16);
  outer->setSpacing(16);
  outer->addLayout(row);
  outer->addWidget(box_);
  // The width stays between 440 and 560; word wrap lets long texts grow in height instead.
  setMinimumWidth(440);
  setMaximumWidth(560);

  // Escape and the window system's close: dismissed.
  connect(this, &QDialog::rejected, this, [this] { finish(-1); });
}

void MessageDialog::setAccessory(QWidget* view) {
  // Reparenting makes the dialog own the view, so the view is deleted with the dialog.
  view->setParent(this);
  texts_->addSpacing(4);
  texts_->addWidget(view, 0, Qt::AlignLeft);
}

QString MessageDialog::message() const { return message_->text(); }

QString MessageDialog::informativeText() const { return informative_->text(); }

QPushButton* MessageDialog::button(int index) const {
  // Any index out of range, negative ones included, gives nullptr.
  return index >= 0 && index < buttons_.size() ? buttons_[index] : nullptr;
}

void MessageDialog::answer(int index) {
  // A click runs the same clicked handler a user's click does. Without a button, reject() emits
  // rejected, which finishes with -1.
  if (QPushButton* b = button(index))
    b->click();
  else
    reject();
}

void MessageDialog::finish(int index) {
  // done(Rejected) emits rejected, which calls finish(-1) again. Because answered_ is set before
  // done(), that second call returns here, and answered is emitted once with the real index.
  if (answered_) return;
  answered_ = true;
  // Index 0 counts as accepted; every other index, -1 included, counts as rejected.
  done(index == 0 ? QDialog::Accepted : QDialog::Rejected);
  emit answered(index);
  // The deletion is deferred, so slots connected to answered can still read the dialog. Keep no
  // pointer to it after control returns to the event loop.
  deleteLater();
}
