// vantrel-bench ui: the real search window (offscreen) over an index of N
// entries. Queries are typed into the field one key at a time; for each key
// it measures the time from the key press until the rows of that text are
// in the model and painted, and the window's own share of it (applying the
// answer: model reset, selection, sidebar, status; then painting).

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>

#include <cstdio>
#include <cstdlib>

#include "bench/bench.h"
#include "bench/generator.h"
#include "bench/gui/GuiBench.h"
#include "bench/queries.h"
#include "platform/Defaults.h"
#include "platform/qt/MainQueue.h"
#include "service/IndexController.h"
#include "window/SearchField.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"

namespace {

int run(const bench::Args& args) {
  const auto entries = bench::entriesOption(args, 100);
  if (!entries) return 2;
  const int64_t n = *entries;
  bench::GuiApp app("ui");
  // Rows an answer may hold: the result-limit setting's 200, 500 or 1000.
  const int64_t limit = args.getInt("limit", 1000);
  if (limit != 200 && limit != 500 && limit != 1000) {
    std::fprintf(stderr, "--limit must be 200, 500 or 1000\n");
    return 2;
  }
  platform::Defaults::shared().set("resultLimit", limit == 200 ? 0 : limit == 500 ? 1 : 2);

  auto svc = IndexController::make(gen::serviceOptions(app.home, platform::Defaults::shared()));
  bench::Stopwatch build;
  auto ix = gen::buildIndex(static_cast<size_t>(n), 42);
  const auto lists = bench::standardQueries(*ix);
  svc->install(ix);
  std::fprintf(stderr, "index of %lld entries ready in %.1f s\n", static_cast<long long>(n), build.seconds());

  SearchWindowController controller(*svc);
  SearchWindow& window = *controller.window();
  window.show();
  QApplication::processEvents();

  int64_t applied = -1;
  QElapsedTimer clock;
  clock.start();
  qint64 arrivedAt = 0, appliedAt = 0, sentAt = 0;
  QObject::connect(&controller, &SearchWindowController::searchSent,
                   [&](qint64, const QString&) { sentAt = clock.nsecsElapsed(); });
  QObject::connect(&controller, &SearchWindowController::answerArrived,
                   [&](qint64) { arrivedAt = clock.nsecsElapsed(); });
  QObject::connect(&controller, &SearchWindowController::answerApplied, [&](qint64 t) {
    applied = t;
    appliedAt = clock.nsecsElapsed();
  });

  std::vector<std::string> queries(lists.words.begin(), lists.words.begin() + std::min<size_t>(24, lists.words.size()));
  queries.insert(queries.end(), lists.multi.begin(), lists.multi.begin() + std::min<size_t>(8, lists.multi.size()));

  std::vector<double> keyToRows, windowMs, waitMs, engineMs;
  size_t rowsShown = 0;
  // Types one query key by key; false when an answer never came.
  auto type = [&](const std::string& q, bool measured) {
    window.searchField->setText(QString());
    const QString text = QString::fromStdString(q);
    for (qsizetype i = 0; i < text.size(); ++i) {
      QString key = text.mid(i, 1);
      if (text[i].isHighSurrogate() && i + 1 < text.size()) key = text.mid(i++, 2);
      const int64_t before = controller.searchToken();
      const qint64 pressed = clock.nsecsElapsed();
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, key);
      QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, key);
      QApplication::sendEvent(window.searchField, &press);
      QApplication::sendEvent(window.searchField, &release);
      // The answer to this very text: the first run after the key.
      const qint64 deadline = pressed + 60'000'000'000LL;
      while (!(applied > before && controller.searchToken() == applied) && clock.nsecsElapsed() < deadline)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
      if (applied <= before) {
        std::fprintf(stderr, "no answer for \"%s\"\n", qPrintable(window.searchField->text()));
        return false;
      }
      // The rows are painted on the next turn of the event loop; time that
      // paint here, without the turns this loop itself waited.
      bench::Stopwatch paint;
      window.repaint();
      const double paintMs = paint.ms();
      if (!measured) continue;
      keyToRows.push_back(static_cast<double>(appliedAt - pressed) / 1e6 + paintMs);
      windowMs.push_back(static_cast<double>(appliedAt - arrivedAt) / 1e6 + paintMs);
      waitMs.push_back(static_cast<double>(sentAt - pressed) / 1e6);
      engineMs.push_back(static_cast<double>(arrivedAt - sentAt) / 1e6);
      rowsShown += controller.rows().size();
    }
    return true;
  };
  // One query first, unmeasured: the worker pool and the font caches warm.
  if (!type(lists.words.back(), false)) return 1;
  for (const std::string& q : queries)
    if (!type(q, true)) return 1;
  std::fprintf(stderr,
               "%zu keys over %zu queries, %.0f rows an answer on average; key to request p50 %.1f ms (the "
               "debounce), request to answer p50 %.1f p95 %.1f ms (the index service)\n",
               keyToRows.size(), queries.size(), static_cast<double>(rowsShown) / static_cast<double>(keyToRows.size()),
               bench::percentile(waitMs, 50), bench::percentile(engineMs, 50), bench::percentile(engineMs, 95));
  std::printf("entries=%lld key_to_rows_p50_ms=%.1f key_to_rows_p95_ms=%.1f window_ms_p95=%.1f limit=%lld\n",
              static_cast<long long>(n), bench::percentile(keyToRows, 50), bench::percentile(keyToRows, 95),
              bench::percentile(windowMs, 95), static_cast<long long>(limit));
  MainQueue::close();
  return 0;
}

bench::Register reg("ui", "--entries N [--limit 200|500|1000]", run);

}  // namespace
