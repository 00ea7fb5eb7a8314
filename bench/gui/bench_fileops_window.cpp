// vantrel-bench fileops-window: the real search window (offscreen) runs batch
// operations over N result rows as a user would start them (batch rename
// through its dialog, move through the folder dialog, trash through its
// question, each followed by its undo). A 1 ms timer on the main thread
// measures how long the event loop was held at a stretch from the moment
// the user confirms until the outcome is on screen (batch_stall_max_ms), and
// until the new search it starts has answered and been painted as well
// (stall_with_search_max_ms): the window's stall during a batch.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "bench/bench.h"
#include "bench/generator.h"
#include "bench/gui/GuiBench.h"
#include "indexing/Scanner.h"
#include "platform/Defaults.h"
#include "platform/Diary.h"
#include "platform/FileOps.h"
#include "platform/Paths.h"
#include "platform/qt/MainQueue.h"
#include "service/IndexController.h"
#include "ui/MessageDialog.h"
#include "window/ElidedLabel.h"
#include "window/ResultsModel.h"
#include "window/ResultsTable.h"
#include "window/SearchField.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"

namespace {
struct Measure {
  double batchStallMs = 0;  // the longest hold until the outcome was on screen
  double stallMs = 0;       // the same until the new search was shown too
  double seconds = 0;       // from the confirmation to the new search's answer
  QString hint;
};

// Runs `confirm` (the user's answer that starts the batch) and turns the
// event loop until the outcome is on screen and the search it started has
// answered and been painted; meanwhile a 1 ms timer notes the longest gap
// between its ticks. Deferred deletions run as the application's own loop
// runs them (a closed folder dialog goes at once).
Measure measure(SearchWindowController& c, const std::function<void()>& confirm) {
  Measure m;
  QElapsedTimer clock;
  clock.start();
  qint64 last = 0, worst = 0;
  auto tick = [&] {
    const qint64 now = clock.nsecsElapsed();
    worst = std::max(worst, now - last);
    last = now;
  };
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(1);
  QObject::connect(&probe, &QTimer::timeout, tick);

  bool finished = false, answered = false;
  int64_t searchAfter = -1;
  const int64_t tokenBefore = c.searchToken();
  const auto a = QObject::connect(&c, &SearchWindowController::fileActionFinished, [&] {
    tick();
    finished = true;
    m.batchStallMs = static_cast<double>(worst) / 1e6;
    m.hint = c.window()->hintLabel->text();
    searchAfter = c.searchToken();
  });
  const auto b = QObject::connect(&c, &SearchWindowController::answerApplied,
                                  [&](qint64 token) { answered = answered || (finished && token == searchAfter); });
  auto turn = [] {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  probe.start();
  const qint64 start = clock.nsecsElapsed();
  last = start;
  confirm();
  tick();
  auto over = [&] { return answered || (finished && searchAfter == tokenBefore); };
  while (!over() && clock.nsecsElapsed() - start < 600'000'000'000LL) turn();
  // The new rows are painted on the following turns.
  const qint64 until = clock.nsecsElapsed() + 100'000'000;
  while (clock.nsecsElapsed() < until) turn();
  tick();
  m.seconds = static_cast<double>(clock.nsecsElapsed() - start) / 1e9;
  m.stallMs = static_cast<double>(worst) / 1e6;
  QObject::disconnect(a);
  QObject::disconnect(b);
  return m;
}

int run(const bench::Args& args) {
  const int64_t n = args.getInt("items", 1000);
  if (n < 4 || n > 1000) {
    std::fprintf(stderr, "--items must be 4 to 1000 (the rows one answer can hold)\n");
    return 2;
  }
  const std::string here = bench::scratchDir() + "/bench-fileops-window";
  setenv("XDG_CONFIG_HOME", (here + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (here + "/data").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  Diary::setPathForTesting(here + "/bench.log");
  Scanner::setFixedPathRulesForTesting(false);

  // The tree: N small files and an empty target folder.
  const std::string root = here + "/tree";
  platform::removeTree(here + "/tree");
  platform::removeTree(here + "/data/Trash");
  platform::makeDirs(root + "/dst", 0755);
  char name[64];
  for (int64_t i = 0; i < n; ++i) {
    std::snprintf(name, sizeof name, "/item_%05lld.dat", static_cast<long long>(i));
    std::FILE* f = std::fopen((root + name).c_str(), "w");
    if (!f) return 1;
    std::fputs("data", f);
    std::fclose(f);
  }

  static int argc = 1;
  static char prog[] = "vantrel-bench";
  static char* argv[] = {prog, nullptr};
  QApplication app(argc, argv);
  MainQueue::bind();
  platform::Defaults::shared().set("resultLimit", 2);  // 1000 rows

  const auto svc = bench::serveTree(root, here, platform::Defaults::shared());

  SearchWindowController c(*svc);
  c.window()->show();
  QApplication::processEvents();
  const QString query = QStringLiteral("item_");

  // Selects every row, as Ctrl+A does (the tree's root holds all items).
  auto selectAll = [&] {
    if (!bench::searchFor(c, query)) return false;
    c.window()->table->selectAll();
    const auto selected = c.selectedRows();
    return static_cast<int64_t>(selected.size()) == n &&
           std::all_of(selected.begin(), selected.end(), [&](const ResultRow& r) { return r.folder() == root; });
  };
  auto dialog = [&] { return c.currentDialog(); };
  const QString expectDone = QStringLiteral("Готово: %1").arg(n);
  const QString expectUndone = QStringLiteral("Отменено: %1").arg(n);

  struct Step {
    const char* name;
    Measure run, undo;
  };
  std::vector<Step> steps;
  auto check = [&](const char* what, const Measure& m, const QString& expect) {
    std::fprintf(stderr, "%-8s %-5s %6.2f s  longest stall %6.1f ms until the outcome, %6.1f ms with the new search  (%s)\n",
                 what, expect == expectDone ? "run" : "undo", m.seconds, m.batchStallMs, m.stallMs, qPrintable(m.hint));
    return m.hint == expect;
  };
  auto undo = [&] { return measure(c, [&] { c.undoLastAction(); }); };

  // Opens the command's dialog on every row, measures the batch that its
  // answer starts, then the undo.
  auto step = [&](const char* name, void (SearchWindowController::*command)(),
                  const std::function<void(QDialog*)>& answer) {
    if (!selectAll()) return false;
    (c.*command)();
    QDialog* d = dialog();
    if (!d) return false;
    steps.push_back({name, measure(c, [&] { answer(d); }), undo()});
    return true;
  };
  const bool ran =
      step("rename", &SearchWindowController::renameSelected,
           [](QDialog* d) {
             d->findChild<QComboBox*>()->setCurrentIndex(2);  // "Нумерация"
             static_cast<MessageDialog*>(d)->answer(0);
           }) &&
      step("move", &SearchWindowController::moveSelected,
           [&](QDialog* d) {
             static_cast<QFileDialog*>(d)->setDirectory(QString::fromStdString(root + "/dst"));
             d->accept();
           }) &&
      step("trash", &SearchWindowController::trashSelected,
           [](QDialog* d) { static_cast<MessageDialog*>(d)->answer(0); });
  if (!ran) {
    std::fprintf(stderr, "a dialog did not open\n");
    return 1;
  }

  bool ok = true;
  double batchWorst = 0, worst = 0;
  for (const Step& s : steps) {
    ok = check(s.name, s.run, expectDone) && ok;
    ok = check(s.name, s.undo, expectUndone) && ok;
    batchWorst = std::max({batchWorst, s.run.batchStallMs, s.undo.batchStallMs});
    worst = std::max({worst, s.run.stallMs, s.undo.stallMs});
  }
  if (!ok) std::fprintf(stderr, "an operation did not complete every item\n");
  std::printf("items=%lld batch_stall_max_ms=%.1f stall_with_search_max_ms=%.1f rename_s=%.2f move_s=%.2f "
              "trash_s=%.2f undo_s=%.2f\n",
              static_cast<long long>(n), batchWorst, worst, steps[0].run.seconds, steps[1].run.seconds,
              steps[2].run.seconds, std::max({steps[0].undo.seconds, steps[1].undo.seconds, steps[2].undo.seconds}));
  MainQueue::close();
  return ok ? 0 : 1;
}

bench::Register reg("fileops-window", "[--items N (4..1000)]", run);

}  // namespace
