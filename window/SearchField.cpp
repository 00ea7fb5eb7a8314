#include "window/SearchField.h"

#include <QKeyEvent>

#include <optional>

namespace {
std::optional<SearchField::Command> commandOf(const QKeyEvent* e) {
  const auto mods = e->modifiers() & ~Qt::KeypadModifier;
  switch (e->key()) {
    case Qt::Key_Down:
      if (mods == Qt::NoModifier) return SearchField::Command::moveDown;
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (mods == Qt::NoModifier || mods == Qt::ShiftModifier) return SearchField::Command::insertNewline;
      break;
    case Qt::Key_Escape:
      if (mods == Qt::NoModifier) return SearchField::Command::cancel;
      break;
    default:
      break;
  }
  return std::nullopt;
}
}  // namespace

SearchField::SearchField(QWidget* parent) : QLineEdit(parent) {}

bool SearchField::event(QEvent* e) {
  // Escape would otherwise be offered to shortcuts first.
  if (e->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(e);
    if (commandOf(key)) {
      key->accept();
      return true;
    }
  }
  return QLineEdit::event(e);
}

void SearchField::keyPressEvent(QKeyEvent* e) {
  if (const auto command = commandOf(e); command && onCommand && onCommand(*command)) {
    e->accept();
    return;
  }
  QLineEdit::keyPressEvent(e);
}
