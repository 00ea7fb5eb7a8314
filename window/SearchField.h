#pragma once
// The query field. Three editing keys are offered to the window first (Down
// arrow, Return, Escape); whatever the window does not handle keeps the
// field's own editing behaviour. Undo (Ctrl+Z, or the Edit menu's
// "Отменить") undoes the field's own typing while it has any; with nothing
// of its own to undo it goes to the window, which undoes its last file
// action.
#include <QLineEdit>

#include <functional>

class SearchField final : public QLineEdit {
  Q_OBJECT

 public:
  enum class Command { moveDown, insertNewline, cancel, undoFileAction };

  explicit SearchField(QWidget* parent = nullptr);

  // Returns true when the window handled the command.
  std::function<bool(Command)> onCommand;

 public slots:
  // The Edit menu's "Отменить" while the field has the focus (in place of
  // the line edit's own, which would do nothing without typing to undo).
  void undo();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;
};
