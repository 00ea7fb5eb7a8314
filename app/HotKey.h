#pragma once
// The global key combination that shows and hides the search window from
// any application: a passive key grab on the X root window, made on Qt's
// own X connection, so that presses arrive on the GUI thread through a
// native event filter. The combination is grabbed alone and together with
// CapsLock, NumLock and both, so that the lock keys do not switch it off;
// when the server refuses any of them (another program holds it), whatever
// was taken is given back and the key counts as taken.
//
// A Wayland session offers no global grab (under XWayland one would see
// only the keys typed into X11 windows), so there the key is unavailable,
// as it is on any platform without an X connection.
#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class HotKey final : public QAbstractNativeEventFilter {
 public:
  enum class Result { registered, taken, unavailable };

  // A key combination with Space.
  struct Combination {
    enum Modifier : uint8_t { alt = 1, control = 2, super = 4, shift = 8 };
    uint8_t modifiers = alt;
    // As the status line and the settings name it: "Alt+Space".
    std::string text;
    bool operator==(const Combination&) const = default;
  };
  // "hotkeyMode": 1 Ctrl+Space, 2 Super+Alt+Space, 3 Super+Shift+Space,
  // anything else (absent, 0, unknown, not a number) Alt+Space.
  static Combination forMode(int64_t mode);
  // The combination the settings choose now.
  static Combination chosen();
  // Whether this is a Wayland session (WAYLAND_DISPLAY or
  // XDG_SESSION_TYPE=wayland), where no global key can be had.
  static bool waylandSession();

  // The status-line text that reports a registration of the combination;
  // none for a key that is simply unavailable outside Wayland.
  static std::optional<std::string> statusText(Result result, const Combination& combination);

  HotKey() = default;
  // Gives the key up.
  ~HotKey() override;
  HotKey(const HotKey&) = delete;
  HotKey& operator=(const HotKey&) = delete;

  // Called on the main thread for each press of the registered key; a
  // held key (auto-repeat) calls it once. The call comes on a later turn of
  // the event loop, after Qt has taken the press's server time, so that a
  // window shown by it may take the focus.
  void setHandler(std::function<void()> onPress) { onPress_ = std::move(onPress); }
  // Grabs the combination, giving up any earlier one first.
  Result registerKey(const Combination& combination);
  // Registers the combination chosen by "hotkeyMode".
  Result registerHotkey();
  // Gives the key up; nothing when none is held.
  void unregister();
  bool isRegistered() const { return grabbed_; }
  // The number of the current registration: a new one for every
  // registration in this process, 0 before the first.
  uint32_t id() const { return id_; }
  // The X server time of the last press that called the handler.
  uint32_t lastPressTime() const { return lastPressTime_; }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  std::function<void()> onPress_;
  bool grabbed_ = false;
  bool filtering_ = false;
  uint32_t root_ = 0;
  uint8_t keycode_ = 0;
  uint16_t modifiers_ = 0;
  uint16_t locks_[4] = {};
  int lockCount_ = 0;
  uint32_t id_ = 0;
  static inline uint32_t nextId_ = 1;
  // Auto-repeat: the key counts as held from its press to its release.
  bool held_ = false;
  uint32_t lastKeyTime_ = 0;
  std::optional<uint32_t> lastReleaseTime_;
  uint32_t lastPressTime_ = 0;
};
