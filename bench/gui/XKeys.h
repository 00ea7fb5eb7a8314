#pragma once
// X11 helpers for the measures and tests of the global hot key: a private
// Xvfb (so that no other program on a shared display holds or sees the
// keys), and a keyboard that types through XTest on a connection of its
// own, as another program would.
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace bench::x11 {

// Key symbols used here (X11 keysymdef).
enum Sym : uint32_t {
  space = 0x0020,
  altL = 0xffe9,
  controlL = 0xffe3,
  superL = 0xffeb,
  shiftL = 0xffe1,
  numLock = 0xff7f,
  capsLock = 0xffe5,
};

// An Xvfb of its own on a display number the server picks, made the
// process's DISPLAY; stopped with the object.
class PrivateServer {
 public:
  PrivateServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      pid_ = 0;
      close(fds[0]);
      return;
    }
    // The server writes its display number once it accepts clients.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return;
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
  }
  ~PrivateServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  bool ok() const { return !display_.empty(); }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

// Another client of the display: it types with XTest and may grab keys.
class Client {
 public:
  Client() : c_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    const xcb_setup_t* setup = xcb_get_setup(c_);
    root_ = xcb_setup_roots_iterator(setup).data->root;
    first_ = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    if (auto* map = xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, first_, uint8_t(count)), nullptr)) {
      const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
      per_ = map->keysyms_per_keycode;
      syms_.assign(syms, syms + count * per_);
      std::free(map);
    }
  }
  ~Client() { xcb_disconnect(c_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool ok() const { return !xcb_connection_has_error(c_) && !syms_.empty(); }
  xcb_connection_t* connection() const { return c_; }
  xcb_window_t root() const { return root_; }

  // The first key that types the symbol unshifted, else any that has it.
  xcb_keycode_t keycode(uint32_t sym) const {
    for (int pass = 0; pass < 2; ++pass)
      for (size_t k = 0; per_ > 0 && k < syms_.size() / per_; ++k)
        for (int i = 0; i < (pass == 0 ? 1 : per_); ++i)
          if (syms_[k * per_ + i] == sym) return xcb_keycode_t(first_ + k);
    return 0;
  }

  void press(uint32_t sym) { fake(XCB_KEY_PRESS, sym); }
  void release(uint32_t sym) { fake(XCB_KEY_RELEASE, sym); }
  // Presses the keys in order and releases them in reverse.
  void tap(std::initializer_list<uint32_t> syms) {
    for (uint32_t s : syms) press(s);
    for (auto it = std::rbegin(syms); it != std::rend(syms); ++it) release(*it);
  }
  // Waits until the server has handled everything sent so far.
  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  // A passive grab of Space with exactly these modifiers; false when the
  // server refused it (another client holds it).
  bool grabSpace(uint16_t modifiers) {
    xcb_generic_error_t* error = xcb_request_check(
        c_, xcb_grab_key_checked(c_, 0, root_, modifiers, keycode(space), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    const bool granted = error == nullptr;
    std::free(error);
    return granted;
  }

 private:
  void fake(uint8_t type, uint32_t sym) {
    xcb_test_fake_input(c_, type, keycode(sym), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c_);
  }

  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
  uint8_t first_ = 0;
  int per_ = 0;
  std::vector<xcb_keysym_t> syms_;
};

}  // namespace bench::x11
