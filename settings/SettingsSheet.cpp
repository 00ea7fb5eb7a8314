/*
 * Builds a window-modal alert with an icon, plain-text message and informative labels, an optional
 * fixed-size text field, and a button box whose first button accepts and is the default. Every
 * button click, and the dialog's rejected signal, lead into finish, which acts once: it closes the
 * dialog, emits answered with the index and schedules deletion. answer presses a button by its
 * index; an index out of range dismisses the sheet with -1.
 */
#include "settings/SettingsSheet.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "window/WindowStyle.h"

SettingsSheet::SettingsSheet(QWidget* window, const QString& message, const QString& informative,
                             const QStringList& buttons, bool withField)
    : QDialog(window) {
  setObjectName(QStringLiteral("settingsSheet"));
  setWindowModality(Qt::WindowModal);
  setWindowTitle(message);

  auto* icon = new QLabel(this);
  // Uses the application's icon when one is set, else the style's information icon.
  const QIcon image = QApplication::windowIcon().isNull()
                          ? QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation)
                          : QApplication::windowIcon();
  icon->setPixmap(image.pixmap(48, 48));
  icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  icon->setFixedWidth(56);

  message_ = new QLabel(message, this);
  message_->setObjectName(QStringLiteral("message"));
  message_->setFont(WindowStyle::font(13, QFont::DemiBold));
  informative_ = new QLabel(informative, this);
  informative_->setObjectName(QStringLiteral("informative"));
  informative_->setFont(WindowStyle::font(12));
  informative_->setVisible(!informative.isEmpty());
  for (QLabel* l : {message_, informative_}) {
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  }

  auto* texts = new QVBoxLayout;
  texts->setSpacing(8);
  texts->addWidget(message_);
  texts->addWidget(informative_);
  if (withField) {
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("field"));
    field_->setFixedSize(420, 24 + 4);
    texts->addSpacing(4);
    texts->addWidget(field_);
  }

  auto* box = new QDialogButtonBox(this);
  for (qsizetype i = 0; i < buttons.size(); ++i) {
    auto* b = box->addButton(buttons[i], i == 0 ? QDialogButtonBox::AcceptRole : QDialogButtonBox::RejectRole);
    b->setDefault(i == 0);
    b->setAutoDefault(i == 0);
    buttons_.push_back(b);
    // i is captured by value, so each button reports its own index.
    connect(b, &QPushButton::clicked, this, [this, i] { finish(static_cast<int>(i)); });
  }

  auto* row = new QHBoxLayout;
  row->setSpacing(14);
  row->addWidget(icon, 0, Qt::AlignTop);
  row->addLayout(texts, 1);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(20, 20, 20, 16);
  outer->setSpacing(16);
  outer->addLayout(row);
  outer->addWidget(box);
  setMinimumWidth(440);
  setMaximumWidth(560);
  if (field_) field_->setFocus();

  // Escape and the window system's close button dismiss it.
  connect(this, &QDialog::rejected, this, [this] { finish(-1); });
}

QString SettingsSheet::message() const { return message_->text(); }

QString SettingsSheet::informativeText() const { return informative_->text(); }

QPushButton* SettingsSheet::button(int index) const {
  // An index out of range gives null, so answer falls back to reject.
  return index >= 0 && index < buttons_.size() ? buttons_[index] : nullptr;
}

void SettingsSheet::answer(int index) {
  if (QPushButton* b = button(index))
    b->click();
  else
    reject();
}

void SettingsSheet::finish(int index) {
  // done() with Rejected emits rejected, which calls finish(-1) again; setting the flag first
  // keeps that second call from answering twice.
  if (answered_) return;
  answered_ = true;
  // Index 0 accepts the dialog; -1 and every other index reject it.
  done(index == 0 ? QDialog::Accepted : QDialog::Rejected);
  emit answered(index);
  // deleteLater rather than delete, because finish runs inside a signal sent by the dialog's own
  // button.
  deleteLater();
}
