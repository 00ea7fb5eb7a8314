#pragma once
// The feedback form: a kind, the message, an optional contact, "Отправить"
// and "Отмена". Made on the first show() and kept for the process; closing
// it only hides it, and it keeps what the user typed until a message has
// been sent. Sending goes through FeedbackSender; every outcome ends in one
// alert dialog on the form.
#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class FeedbackWindow final : public QDialog {
  Q_OBJECT

 public:
  // Brings the form forward, making it on first use.
  static void show();
  // The one form; none before the first show().
  static FeedbackWindow* controller();

  QComboBox* kind;
  QPlainTextEdit* text;
  QLineEdit* contact;
  QPushButton* sendButton;
  QPushButton* cancelButton;
  QLabel* statusLabel;

  // The send button's action.
  void sendFeedback();

 signals:
  // An alert dialog was opened with this text (tests read it).
  void alertShown(const QString& text);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  explicit FeedbackWindow(QWidget* parent = nullptr);
  void alert(const QString& text, bool thenHide = false);
  // The secondary and tertiary texts, from the palette in force.
  void applyColors();

  QLabel* contactLabel_;
  QLabel* note_;
};
