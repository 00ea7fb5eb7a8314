/*
 * Implements Clock with steady_clock time and one-shot Qt timers started on the application's
 * thread.
 */
#include "platform/qt/MainClock.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <chrono>

namespace platform {
namespace {

class MainThreadClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }

 protected:
  void arm(Duration delay, Task fire) override {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object the task is dropped and never fires.
    if (!app) return;
    // Rounded up: a timer must not fire before its time.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay);
    auto start = [app, ms, f = std::move(fire)]() mutable { QTimer::singleShot(ms, Qt::PreciseTimer, app, std::move(f)); };
    // A QTimer must start on the thread whose event loop runs it, so calls from other threads
    // queue the start to the application's thread.
    if (QThread::currentThread() == app->thread())
      start();
    else
      QMetaObject::invokeMethod(app, std::move(start), Qt::QueuedConnection);
  }
};

}  // namespace

Clock& mainThreadClock() {
  static MainThreadClock clock;
  return clock;
}

}  // namespace platform
