#pragma once
// The query field. Three editing keys are offered to the window first (Down
// arrow, Return, Escape); whatever the window does not handle keeps the
// field's own editing behaviour.
#include <QLineEdit>

#include <functional>

class SearchField final : public QLineEdit {
  Q_OBJECT

 public:
  enum class Command { moveDown, insertNewline, cancel };

  explicit SearchField(QWidget* parent = nullptr);

  // Returns true when the window handled the command.
  std::function<bool(Command)> onCommand;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;
};
