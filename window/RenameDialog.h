#pragma once
// The dialog that renames one item: one field holding the name without its
// extension, wholly selected once the dialog is up, so typing replaces it.
#include <string>

#include "ui/MessageDialog.h"

class QLineEdit;

class RenameDialog final : public MessageDialog {
  Q_OBJECT

 public:
  RenameDialog(QWidget* window, const std::string& name);

  QLineEdit* field() const { return field_; }
  // The full new name for the field's text: the current extension is added
  // unless the text ends in it. A base the user left alone keeps its bytes,
  // also when they are not valid UTF-8.
  std::string newName() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::string name_;
  std::string base_;
  QString shownBase_;
  QLineEdit* field_;
};
