#pragma once
// The application's commands and their keys, made once at start-up and
// attached to the search window once it exists (on Linux the menu bar
// belongs to a window).
//
// So far only the two commands the window cannot do without, as
// window-wide shortcuts with no menu bar shown: "Завершить" (Ctrl+Q) and
// "Закрыть окно" (Ctrl+W, which hides the window).
#include <QObject>

class AppDelegate;
class QAction;
class QWidget;

class MainMenu final : public QObject {
  Q_OBJECT

 public:
  explicit MainMenu(AppDelegate& delegate);

  void attachTo(QWidget* window);

  QAction* quitAction() const { return quit_; }

 private:
  QAction* quit_;
  QAction* closeWindow_;
};
