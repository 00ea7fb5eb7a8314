#pragma once
// The dialog shown over the search window while a long batch runs: a line
// "Обработано N из M — P%", a bar and "Отмена". It never closes on Escape or
// by the window system; only the end of the batch closes it.
#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

class ProgressSheet final {
 public:
  explicit ProgressSheet(const QString& title);
  ~ProgressSheet();
  ProgressSheet(const ProgressSheet&) = delete;
  ProgressSheet& operator=(const ProgressSheet&) = delete;

  // Shows the dialog window-modal over the window, or as a free panel in the
  // middle of the screen without one.
  void show(QWidget* window);
  void update(int64_t done, int64_t total);
  // Only the first call acts.
  void close();
  // The button's action: tells onCancel, says "Останавливаю…" and disables
  // the button. The dialog stays until the batch has ended.
  void cancelPressed();
  // Keeps the button disabled: the batch cannot be stopped.
  void setCancellable(bool cancellable);

  std::function<void()> onCancel;

  QDialog* panel() const { return panel_; }
  QLabel* label() const { return label_; }
  QProgressBar* bar() const { return bar_; }
  QPushButton* cancelButton() const { return cancel_; }
  bool finished() const { return finished_; }

 private:
  QPointer<QDialog> panel_;
  QLabel* label_;
  QProgressBar* bar_;
  QPushButton* cancel_;
  bool finished_ = false;
};
