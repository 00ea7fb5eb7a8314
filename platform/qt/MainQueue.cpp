#include "platform/qt/MainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/Queues.h"

void MainQueue::bind() {
  // The application object outlives every posting: close() rebinds before
  // it goes away.
  QCoreApplication* app = QCoreApplication::instance();
  platform::setMainExecutor([app](platform::Task task) {
    QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
  });
}

void MainQueue::close() {
  platform::setMainExecutor([](platform::Task) {});
}
