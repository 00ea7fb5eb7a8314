// vantrel-bench hotkey: on an X server of its own, the real search window
// over a generated index, shown and hidden by the global hot key the way
// the application wires it. Another client presses Alt+Space through XTest
// and watches the root window: the time from the press to the window's
// MapNotify (shown) and UnmapNotify (hidden). The field holds a query, so
// every show also starts a search, which the window must not wait for.

#include <QApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/HotKey.h"
#include "bench/bench.h"
#include "bench/generator.h"
#include "bench/gui/GuiBench.h"
#include "bench/gui/XKeys.h"
#include "platform/Defaults.h"
#include "platform/qt/MainQueue.h"
#include "service/IndexController.h"
#include "window/SearchField.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"

namespace {

using namespace bench::x11;

int run(const bench::Args& args) {
  const int64_t presses = args.getInt("presses", 100);
  const auto entries = bench::entriesOption(args, 100);
  if (presses < 2 || !entries) {
    std::fprintf(stderr, "usage: vantrel-bench hotkey [--presses N (2 or more)] [--entries N]\n");
    return 2;
  }
  PrivateServer server;
  if (!server.ok()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  bench::GuiApp app("hotkey");
  auto svc = IndexController::make(gen::serviceOptions(app.home, platform::Defaults::shared()));
  svc->install(gen::buildIndex(static_cast<size_t>(*entries), 11));

  int result = 0;
  {
    SearchWindowController controller(*svc);
    HotKey key;
    key.setHandler([&] { controller.toggleForKeyPress(key.lastPressTime()); });
    if (key.registerKey(HotKey::forMode(0)) != HotKey::Result::registered) {
      std::fprintf(stderr, "Alt+Space could not be grabbed\n");
      return 1;
    }
    controller.window()->searchField->setText(QStringLiteral("report"));
    controller.show();
    QApplication::processEvents();

    // The other program: it types, and sees top-level windows come and go.
    Client watcher;
    if (!watcher.ok()) {
      std::fprintf(stderr, "no second X connection\n");
      return 1;
    }
    xcb_connection_t* c = watcher.connection();
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, watcher.root(), XCB_CW_EVENT_MASK, &mask);
    watcher.sync();
    const auto window = static_cast<xcb_window_t>(controller.window()->winId());

    // Waits, running the application's event loop, until the window is
    // mapped (or unmapped); the time it took, or none after 10 s.
    QSocketNotifier readable(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    auto waitFor = [&](uint8_t type) -> std::optional<double> {
      QEventLoop loop;
      std::optional<bench::Stopwatch> clock;
      std::optional<double> took;
      auto drain = [&] {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
          const uint8_t t = e->response_type & 0x7f;
          const xcb_window_t w = t == XCB_MAP_NOTIFY ? reinterpret_cast<xcb_map_notify_event_t*>(e)->window
                                 : t == XCB_UNMAP_NOTIFY ? reinterpret_cast<xcb_unmap_notify_event_t*>(e)->window
                                                         : 0;
          if (t == type && w == window && !took) took = clock->ms();
          std::free(e);
        }
        if (took) loop.quit();
      };
      const auto connection = QObject::connect(&readable, &QSocketNotifier::activated, drain);
      clock.emplace();
      watcher.tap({altL, space});
      QTimer::singleShot(10000, &loop, &QEventLoop::quit);
      drain();
      if (!took) loop.exec();
      QObject::disconnect(connection);
      return took;
    };

    std::vector<double> show, hide;
    for (int64_t i = 0; i < presses; ++i) {
      const bool shown = controller.window()->isVisible();
      // A person's presses are never in the same millisecond.
      bench::Stopwatch gap;
      while (gap.ms() < 20) QApplication::processEvents(QEventLoop::AllEvents, 5);
      const auto took = waitFor(shown ? XCB_UNMAP_NOTIFY : XCB_MAP_NOTIFY);
      if (!took) {
        std::fprintf(stderr, "press %lld: the window did not %s\n", static_cast<long long>(i),
                     shown ? "hide" : "show");
        result = 1;
        break;
      }
      (shown ? hide : show).push_back(*took);
    }
    if (result == 0)
      std::printf("presses=%lld entries=%lld hotkey_to_map_p50_ms=%.1f hotkey_to_map_p95_ms=%.1f hotkey_to_unmap_p95_ms=%.1f\n",
                  static_cast<long long>(presses), static_cast<long long>(*entries), bench::percentile(show, 50),
                  bench::percentile(show, 95), bench::percentile(hide, 95));
  }
  MainQueue::close();
  return result;
}

bench::Register reg("hotkey", "[--presses N] [--entries N]", run);

}  // namespace
