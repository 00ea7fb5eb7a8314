#pragma once
// An alert of the settings window, shown as a window-modal sheet: a message,
// an informative text, an optional text field and buttons, the first one the
// default. Texts are plain, never markup. It is opened with open(), reports
// the button through answered() (0 for the first, 1 for the second, -1 when
// dismissed) and deletes itself afterwards.
#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;

class SettingsSheet : public QDialog {
  Q_OBJECT

 public:
  SettingsSheet(QWidget* window, const QString& message, const QString& informative, const QStringList& buttons,
                bool withField = false);

  QString message() const;
  QString informativeText() const;
  QLineEdit* field() const { return field_; }  // none unless asked for
  QPushButton* button(int index) const;
  int buttonCount() const { return static_cast<int>(buttons_.size()); }
  // Presses the button at the index, or dismisses the sheet with -1.
  void answer(int index);

 signals:
  void answered(int button);

 private:
  void finish(int index);

  QLabel* message_;
  QLabel* informative_;
  QLineEdit* field_ = nullptr;
  QList<QPushButton*> buttons_;
  bool answered_ = false;
};
