/*
 * A message dialog with rename and cancel buttons and a line edit holding the name's base. newName
 * builds the full name with suggestedName from the untouched base bytes or the typed text, and
 * showEvent defers focusing the field by one event-loop turn.
 */
#include "window/RenameDialog.h"

#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include "actions/Names.h"

namespace {
QString shown(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

RenameDialog::RenameDialog(QWidget* window, const std::string& name)
    : MessageDialog(window, QStringLiteral("Переименовать «") + shown(name) + QStringLiteral("»"),
                   QStringLiteral("Расширение останется прежним, если не указать другое."),
                   {QStringLiteral("Переименовать"), QStringLiteral("Отмена")}),
      name_(name),
      base_(actions::splitName(name).base),
      shownBase_(shown(base_)) {
  setObjectName(QStringLiteral("renameDialog"));
  field_ = new QLineEdit(shownBase_);
  field_->setObjectName(QStringLiteral("nameField"));
  field_->setFixedSize(340, 24);
  setAccessory(field_);
}

std::string RenameDialog::newName() const {
  const QString typed = field_->text();
  // An untouched field returns base_ itself, because the round trip through QString would replace
  // bytes that are not valid UTF-8.
  const std::string base = typed == shownBase_ ? base_ : typed.toUtf8().toStdString();
  return actions::suggestedName(name_, base);
}

void RenameDialog::showEvent(QShowEvent* event) {
  MessageDialog::showEvent(event);
  // Once the dialog is up: the field takes the keys, its whole text selected.
  QTimer::singleShot(0, this, [field = QPointer<QLineEdit>(field_)] {
    if (!field) return;
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
  });
}
