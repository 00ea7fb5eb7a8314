#pragma once
// The About window: the icon, the name, the version, the author and
// copyright lines and a button that opens the feedback form. Built on the
// first show() and kept; closing it only hides it. Main thread.
class QWidget;

namespace AboutWindow {

// Brings the window forward, building it on first use.
void show();
// None before the first show().
QWidget* window();

}  // namespace AboutWindow
