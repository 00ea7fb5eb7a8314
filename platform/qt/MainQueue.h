#pragma once
// Binds the engine's main-thread executor to the Qt event loop, so that the
// index service's callbacks and answers run on the GUI thread between events.
namespace MainQueue {

// Tasks posted from any thread run on the thread of the application object,
// in posting order. Needs a QCoreApplication.
void bind();

// From here on, tasks are dropped. Called when the process is leaving, so
// that no late callback of a background queue reaches a window that is going
// away, and none runs on another thread instead.
void close();

}  // namespace MainQueue
