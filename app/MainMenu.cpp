#include "app/MainMenu.h"

#include <QAction>
#include <QApplication>
#include <QWidget>

#include "app/AppDelegate.h"

MainMenu::MainMenu(AppDelegate& delegate) : QObject(&delegate) {
  quit_ = new QAction(QStringLiteral("Завершить"), this);
  quit_->setObjectName(QStringLiteral("actionQuit"));
  quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  quit_->setShortcutContext(Qt::ApplicationShortcut);
  // Queued: the orderly stop runs from the event loop, not inside a key press.
  connect(quit_, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

  closeWindow_ = new QAction(QStringLiteral("Закрыть окно"), this);
  closeWindow_->setObjectName(QStringLiteral("actionCloseWindow"));
  closeWindow_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
  connect(closeWindow_, &QAction::triggered, this, [] {
    if (QWidget* w = QApplication::activeWindow()) w->close();
  });
}

void MainMenu::attachTo(QWidget* window) {
  if (!window) return;
  window->addAction(quit_);
  window->addAction(closeWindow_);
}
