#pragma once
// Window-manager hints Qt has no call for.
class QWidget;

namespace WindowSystem {

// Whether the application's windows appear on the taskbar and in the window
// switcher. Applies to every open top-level window now and to each one shown
// later (_NET_WM_STATE_SKIP_TASKBAR and _SKIP_PAGER on X11; nothing on other
// window systems).
void setShownOnTaskbar(bool shown);
bool shownOnTaskbar();

// Shows a window, raises it and gives it the keyboard.
void bringForward(QWidget* window);

}  // namespace WindowSystem
