#include "ui/WindowSystem.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool gShown = true;

xcb_connection_t* connection() {
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(r);
  return a;
}

void apply(QWidget* w) {
  xcb_connection_t* c = connection();
  if (!c || !w || !w->isWindow()) return;
  const auto window = static_cast<xcb_window_t>(w->winId());
  const xcb_atom_t state = atom(c, "_NET_WM_STATE");
  const xcb_atom_t hints[2] = {atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), atom(c, "_NET_WM_STATE_SKIP_PAGER")};
  const bool skip = !gShown;

  // A window that is not mapped yet carries the state as a property (Qt
  // merges its own states into it when it maps the window) ...
  std::vector<xcb_atom_t> states;
  xcb_get_property_reply_t* r =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
  if (r && r->format == 32 && r->type == XCB_ATOM_ATOM) {
    const auto* v = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
    for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i)
      if (v[i] != hints[0] && v[i] != hints[1]) states.push_back(v[i]);
  }
  std::free(r);
  if (skip) states.insert(states.end(), hints, hints + 2);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                      static_cast<uint32_t>(states.size()), states.data());

  // ... a mapped one is changed by asking the window manager.
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = window;
  ev.type = state;
  ev.data.data32[0] = skip ? 1 : 0;  // add, remove
  ev.data.data32[1] = hints[0];
  ev.data.data32[2] = hints[1];
  ev.data.data32[3] = 1;  // from an application
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
  xcb_flush(c);
}

// Whether a window manager runs that takes activation requests.
bool managerActivates(xcb_connection_t* c, xcb_window_t root) {
  const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK"), supported = atom(c, "_NET_SUPPORTED"),
                   active = atom(c, "_NET_ACTIVE_WINDOW");
  bool manager = false, activates = false;
  if (auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr)) {
    manager = xcb_get_property_value_length(r) >= 4;
    std::free(r);
  }
  if (!manager) return false;
  if (auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, root, supported, XCB_ATOM_ATOM, 0, 4096), nullptr)) {
    const auto* v = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
    for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i) activates = activates || v[i] == active;
    std::free(r);
  }
  return activates;
}

// Applies the policy to each top-level window as it is shown.
class ShowWatcher final : public QObject {
 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Show && o->isWidgetType()) {
      auto* w = static_cast<QWidget*>(o);
      if (w->isWindow() && (!gShown || w->property("vantrel.skipTaskbar").toBool())) {
        w->setProperty("vantrel.skipTaskbar", !gShown);
        apply(w);
      }
    }
    return false;
  }
};

}  // namespace

namespace WindowSystem {

void setShownOnTaskbar(bool shown) {
  gShown = shown;
  if (!connection()) return;
  static ShowWatcher* watcher = [] {
    auto* w = new ShowWatcher;
    qApp->installEventFilter(w);
    return w;
  }();
  (void)watcher;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->testAttribute(Qt::WA_WState_Created) && !w->isVisible()) continue;
    w->setProperty("vantrel.skipTaskbar", !shown);
    apply(w);
  }
}

bool shownOnTaskbar() { return gShown; }

void activate(QWidget* w, uint32_t serverTime) {
  xcb_connection_t* c = connection();
  if (!c || !w || !w->isWindow() || !w->isVisible()) return;
  const auto window = static_cast<xcb_window_t>(w->winId());
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  // The time of the user's last input in this window, which a window
  // manager weighs before it lets a new window take the focus.
  const xcb_atom_t userTime = atom(c, "_NET_WM_USER_TIME");
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, userTime, XCB_ATOM_CARDINAL, 32, 1, &serverTime);
  if (managerActivates(c, root)) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = atom(c, "_NET_ACTIVE_WINDOW");
    ev.data.data32[0] = 1;  // from an application
    ev.data.data32[1] = serverTime;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
  } else {
    // No manager: the window was mapped by the requests before this one,
    // on the same connection; should it not be viewable after all, the
    // server's refusal is dropped rather than reported as an error.
    xcb_discard_reply(c, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, window, serverTime).sequence);
  }
  xcb_flush(c);
}

void bringForward(QWidget* window) {
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace WindowSystem
