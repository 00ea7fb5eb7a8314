#pragma once
// An alert shown as a window-modal dialog over the search window: a message,
// an informative text, an optional accessory view (the rename fields) and
// buttons, the first one the default. Texts are plain, never rich text:
// they carry names from the disk. It is opened with open() and reports the
// answer through answered(); it deletes itself afterwards.
#include <QDialog>
#include <QStringList>

class QDialogButtonBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

class MessageDialog : public QDialog {
  Q_OBJECT

 public:
  enum class Style { plain, warning };

  MessageDialog(QWidget* window, const QString& message, const QString& informative, const QStringList& buttons,
               Style style = Style::plain);

  // Places a view between the texts and the buttons.
  void setAccessory(QWidget* view);

  QString message() const;
  QString informativeText() const;
  QPushButton* button(int index) const;
  int buttonCount() const { return static_cast<int>(buttons_.size()); }
  // Presses the button at the index, or dismisses the dialog with -1.
  void answer(int index);

 signals:
  // The index of the button pressed; -1 when dismissed (Escape).
  void answered(int button);

 private:
  void finish(int index);

  QLabel* message_;
  QLabel* informative_;
  QVBoxLayout* texts_;
  QDialogButtonBox* box_;
  QList<QPushButton*> buttons_;
  bool answered_ = false;
};
