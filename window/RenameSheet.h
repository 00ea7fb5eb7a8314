#pragma once
// The sheet that renames one item: one field holding the name without its
// extension, wholly selected once the sheet is up, so typing replaces it.
#include <string>

#include "ui/MessageSheet.h"

class QLineEdit;

class RenameSheet final : public MessageSheet {
  Q_OBJECT

 public:
  RenameSheet(QWidget* window, const std::string& name);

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
