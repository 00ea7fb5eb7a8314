/*
 * Offers four key presses to the window before the line edit sees them. commandOf decides which
 * presses are commands. event claims those presses at the shortcut stage, so no shortcut takes
 * them first. keyPressEvent and the undo slot then pass the command to onCommand, and fall back to
 * QLineEdit when no callback is set or it returns false.
 */
#include "window/SearchField.h"

#include <QKeyEvent>

#include <optional>

namespace {
// The keypad modifier is masked out, so Enter on the numeric keypad matches like Return. Any other
// modifier yields no command: Shift+Return gives insertNewline, while Ctrl+Return gives nothing.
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
    case Qt::Key_Z:
      // Only when the field has no typing of its own to undo (below).
      if (mods == Qt::ControlModifier) return SearchField::Command::undoFileAction;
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
    // Accepting the override makes the press come back as an ordinary key press in keyPressEvent,
    // whether or not the window then handles it.
    if (commandOf(key)) {
      key->accept();
      return true;
    }
  }
  return QLineEdit::event(e);
}

void SearchField::undo() {
  // The order matters. The field's own typing is undone first, and only with nothing to undo is
  // the window asked. If the window declines, or no callback is set, the line edit's undo runs
  // anyway.
  if (isUndoAvailable() || !onCommand || !onCommand(Command::undoFileAction)) QLineEdit::undo();
}

void SearchField::keyPressEvent(QKeyEvent* e) {
  auto command = commandOf(e);
  // Ctrl+Z with typing to undo is no command, so the line edit's own handler undoes the typing.
  if (command == Command::undoFileAction && isUndoAvailable()) command.reset();
  if (command && onCommand && onCommand(*command)) {
    e->accept();
    return;
  }
  QLineEdit::keyPressEvent(e);
}
