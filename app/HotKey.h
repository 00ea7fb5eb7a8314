#pragma once
// The global key combination that shows and hides the search window.
//
// Not grabbed yet: until the X11 grab is built, registering reports the key
// as unavailable and no key press ever arrives.
#include <functional>

class HotKey {
 public:
  enum class Result { registered, taken, unavailable };

  HotKey() = default;
  ~HotKey() { unregister(); }
  HotKey(const HotKey&) = delete;
  HotKey& operator=(const HotKey&) = delete;

  // Called on the main thread for each press of the registered key.
  void setHandler(std::function<void()> onPress) { onPress_ = std::move(onPress); }
  // Registers the combination chosen by "hotkeyMode", giving up any
  // earlier one.
  Result registerHotkey();
  void unregister() {}

 private:
  std::function<void()> onPress_;
};
