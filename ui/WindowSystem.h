#pragma once
// Window-manager hints Qt has no call for.
#include <cstdint>

class QWidget;

namespace WindowSystem {

// Whether the application's windows appear on the taskbar and in the window
// switcher. Applies to every open top-level window now and to each one shown
// later (_NET_WM_STATE_SKIP_TASKBAR and _SKIP_PAGER on X11; nothing on other
// window systems).
void setShownOnTaskbar(bool shown);
bool shownOnTaskbar();

// Gives the window the focus as the answer to user input of that X server
// time (a global key press the application saw while another one had the
// focus): through the window manager when there is one, else directly. A
// request made with an older time than the user's last input would be
// refused. Nothing on other window systems.
void activate(QWidget* window, uint32_t serverTime);

// Shows a window, raises it and gives it the keyboard.
void bringForward(QWidget* window);

}  // namespace WindowSystem
