#include "app/HotKey.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "prefs/SettingChoices.h"

namespace {

// Key symbols (X11 keysymdef).
constexpr uint32_t kSpace = 0x0020, kAltL = 0xffe9, kAltR = 0xffea, kSuperL = 0xffeb, kSuperR = 0xffec,
                   kNumLock = 0xff7f;

// A press that follows the previous press or repeat of a held key within
// this time is its auto-repeat, not a new press (repeats come every few
// tens of milliseconds once the first delay, well under this, has passed).
constexpr uint32_t kRepeatWindowMs = 1500;

// The modifier bits a grab or a press can carry.
constexpr uint16_t kModifierBits = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 |
                                   XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;

xcb_connection_t* connection() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// What the server's keyboard says about the keys we need.
struct KeyboardFacts {
  xcb_keycode_t space = 0;
  uint16_t alt = 0, super = 0, numLock = 0;
};

KeyboardFacts keyboardFacts(xcb_connection_t* c) {
  KeyboardFacts facts;
  const xcb_setup_t* setup = xcb_get_setup(c);
  const uint8_t first = setup->min_keycode;
  const int count = setup->max_keycode - setup->min_keycode + 1;
  xcb_get_keyboard_mapping_reply_t* map =
      xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, static_cast<uint8_t>(count)), nullptr);
  xcb_get_modifier_mapping_reply_t* mods = xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
  if (map) {
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    const int per = map->keysyms_per_keycode;
    auto has = [&](xcb_keycode_t code, uint32_t sym) {
      if (code < first || code >= first + count) return false;
      for (int i = 0; i < per; ++i)
        if (syms[(code - first) * per + i] == sym) return true;
      return false;
    };
    // Space: the first key whose unshifted symbol is Space, else any key
    // that has it at all.
    for (int k = 0; k < count && !facts.space; ++k)
      if (per > 0 && syms[k * per] == kSpace) facts.space = static_cast<xcb_keycode_t>(first + k);
    for (int k = 0; k < count && !facts.space; ++k)
      if (has(static_cast<xcb_keycode_t>(first + k), kSpace)) facts.space = static_cast<xcb_keycode_t>(first + k);
    if (mods) {
      const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mods);
      const int perMod = mods->keycodes_per_modifier;
      // Modifiers 3 to 7 are Mod1 to Mod5; Shift, Lock and Control are
      // fixed.
      for (int m = 3; m < 8; ++m) {
        const auto bit = static_cast<uint16_t>(1u << m);
        for (int i = 0; i < perMod; ++i) {
          const xcb_keycode_t code = codes[m * perMod + i];
          if (!code) continue;
          if (!facts.alt && (has(code, kAltL) || has(code, kAltR))) facts.alt = bit;
          if (!facts.super && (has(code, kSuperL) || has(code, kSuperR))) facts.super = bit;
          if (!facts.numLock && has(code, kNumLock)) facts.numLock = bit;
        }
      }
    }
  }
  std::free(map);
  std::free(mods);
  // The usual places when the server names none.
  if (!facts.alt) facts.alt = XCB_MOD_MASK_1;
  if (!facts.super) facts.super = XCB_MOD_MASK_4;
  return facts;
}

xcb_window_t rootOf(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

}  // namespace

HotKey::Combination HotKey::forMode(int64_t mode) {
  switch (mode) {
    case 1: return {Combination::control, "Ctrl+Space"};
    case 2: return {Combination::super | Combination::alt, "Super+Alt+Space"};
    case 3: return {Combination::super | Combination::shift, "Super+Shift+Space"};
    default: return {Combination::alt, "Alt+Space"};
  }
}

HotKey::Combination HotKey::chosen() { return forMode(SettingChoices::hotkeyMode()); }

bool HotKey::waylandSession() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return (wayland && *wayland) || (type && std::strcmp(type, "wayland") == 0);
}

std::optional<std::string> HotKey::statusText(Result result, const Combination& combination) {
  switch (result) {
    case Result::registered: return combination.text + " — показать или скрыть окно";
    case Result::taken:
      return "Клавиша " + combination.text + " занята другой программой — выберите другое сочетание в настройках";
    case Result::unavailable:
      if (waylandSession()) return std::string("Глобальная горячая клавиша недоступна в сеансе Wayland");
      return std::nullopt;
  }
  return std::nullopt;
}

HotKey::~HotKey() { unregister(); }

HotKey::Result HotKey::registerHotkey() { return registerKey(chosen()); }

HotKey::Result HotKey::registerKey(const Combination& combination) {
  unregister();
  id_ = nextId_++;
  xcb_connection_t* c = waylandSession() ? nullptr : connection();
  if (!c) return Result::unavailable;

  const KeyboardFacts facts = keyboardFacts(c);
  if (!facts.space) return Result::unavailable;
  uint16_t mods = 0;
  if (combination.modifiers & Combination::alt) mods |= facts.alt;
  if (combination.modifiers & Combination::control) mods |= XCB_MOD_MASK_CONTROL;
  if (combination.modifiers & Combination::super) mods |= facts.super;
  if (combination.modifiers & Combination::shift) mods |= XCB_MOD_MASK_SHIFT;

  // The same combination with each state of the two lock keys.
  lockCount_ = 0;
  for (uint16_t lock : {uint16_t(0), uint16_t(XCB_MOD_MASK_LOCK), facts.numLock,
                        uint16_t(XCB_MOD_MASK_LOCK | facts.numLock)}) {
    bool seen = false;
    for (int i = 0; i < lockCount_; ++i) seen = seen || locks_[i] == lock;
    if (!seen) locks_[lockCount_++] = lock;
  }
  root_ = rootOf(c);
  keycode_ = facts.space;
  modifiers_ = mods;

  std::vector<xcb_void_cookie_t> cookies;
  for (int i = 0; i < lockCount_; ++i)
    cookies.push_back(xcb_grab_key_checked(c, 0, root_, static_cast<uint16_t>(mods | locks_[i]), keycode_,
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  bool refused = false;
  for (const xcb_void_cookie_t& cookie : cookies) {
    if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
      refused = true;
      std::free(error);
    }
  }
  if (refused) {
    // Ungrabbing gives back only what this client holds.
    for (int i = 0; i < lockCount_; ++i) xcb_ungrab_key(c, keycode_, root_, static_cast<uint16_t>(mods | locks_[i]));
    xcb_flush(c);
    return Result::taken;
  }
  grabbed_ = true;
  held_ = false;
  lastReleaseTime_.reset();
  if (!filtering_) {
    QCoreApplication::instance()->installNativeEventFilter(this);
    filtering_ = true;
  }
  return Result::registered;
}

void HotKey::unregister() {
  if (filtering_ && QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
  filtering_ = false;
  if (!grabbed_) return;
  grabbed_ = false;
  xcb_connection_t* c = connection();
  if (!c) return;  // the connection, and with it every grab, is gone
  for (int i = 0; i < lockCount_; ++i) xcb_ungrab_key(c, keycode_, root_, static_cast<uint16_t>(modifiers_ | locks_[i]));
  xcb_flush(c);
}

bool HotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (!grabbed_ || eventType != "xcb_generic_event_t") return false;
  auto* event = static_cast<xcb_generic_event_t*>(message);
  const uint8_t type = event->response_type & 0x7f;
  if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
  // Press and release events share one layout.
  auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
  if (key->event != root_ || key->detail != keycode_) return false;

  if (type == XCB_KEY_RELEASE) {
    held_ = false;
    lastReleaseTime_ = key->time;
    return false;
  }
  // The lock keys do not count; anything else held besides the
  // combination does.
  const uint16_t state = key->state & kModifierBits & ~XCB_MOD_MASK_LOCK;
  bool lockOnly = false;
  for (int i = 0; i < lockCount_; ++i) lockOnly = lockOnly || state == ((modifiers_ | locks_[i]) & ~XCB_MOD_MASK_LOCK);
  if (!lockOnly) return false;

  // A held key repeats: as presses alone, or as a release and a press with
  // the same time. Only the first press counts.
  const bool repeat = (held_ && static_cast<uint32_t>(key->time - lastKeyTime_) < kRepeatWindowMs) ||
                      (lastReleaseTime_ && key->time == *lastReleaseTime_);
  held_ = true;
  lastKeyTime_ = key->time;
  if (repeat || !onPress_) return false;
  lastPressTime_ = key->time;
  // Not handled here: Qt goes on to note the press's server time, which the
  // window shown by the handler then activates with (a window manager
  // refuses the focus to a request older than the user's last input).
  QTimer::singleShot(0, QCoreApplication::instance(), [handler = onPress_] { handler(); });
  return false;
}
