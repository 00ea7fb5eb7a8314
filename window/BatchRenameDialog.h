#pragma once
// The dialog that renames several items by one rule: a pop-up with
// "Заменить текст", "Добавить текст" and "Нумерация" and two fields whose
// placeholders stay "Что найти" and "На что заменить" whatever is chosen.
#include "actions/FileActions.h"
#include "ui/MessageDialog.h"

class QComboBox;
class QLineEdit;

class BatchRenameDialog final : public MessageDialog {
  Q_OBJECT

 public:
  BatchRenameDialog(QWidget* window, int count);

  QComboBox* choice() const { return choice_; }
  QLineEdit* firstField() const { return first_; }
  QLineEdit* secondField() const { return second_; }
  // The rule for the chosen item and the fields exactly as typed.
  actions::FileActions::RenameMode rule() const;

 private:
  QComboBox* choice_;
  QLineEdit* first_;
  QLineEdit* second_;
};
