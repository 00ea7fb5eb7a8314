#pragma once
// The clock the windows use: steady time, timers that run on the GUI thread
// through Qt's event loop. Code that takes a platform::Clock& gets this one in
// the application and a platform::ManualClock in its tests.
#include "platform/Clock.h"

namespace platform {

// Needs a QCoreApplication; may be scheduled on from any thread.
Clock& mainThreadClock();

}  // namespace platform
