// vantrel-bench ui-layout: the real search window (offscreen) holding an
// answer of 1000 rows, laid out for 200 window widths from 760 to 1400 in a
// shuffled order: each time one compact decision with its column fit (what
// every step of a window resize costs).
//
// vantrel-bench column-drag: the same window; the folder column's edge is
// dragged on the header one step after the other, each step with its
// repaint, as a frame of a live drag; then the button is released, which
// stores the width.

#include <QApplication>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <random>

#include "bench/bench.h"
#include "bench/generator.h"
#include "bench/gui/GuiBench.h"
#include "platform/Defaults.h"
#include "platform/qt/MainQueue.h"
#include "service/IndexController.h"
#include "window/ResultsModel.h"
#include "window/ResultsTable.h"
#include "window/SearchField.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"

namespace {

// A window over a generated index showing 1000 rows.
class LayoutRig {
 public:
  explicit LayoutRig(const char* name) : app_(name) {
    platform::Defaults::shared().set("resultLimit", 2);
    svc_ = IndexController::make(gen::serviceOptions(app_.home, platform::Defaults::shared()));
    svc_->install(gen::buildIndex(100'000, 7));
    controller_ = std::make_unique<SearchWindowController>(*svc_);
    window().resize(1000, 620);
    window().show();
    QApplication::processEvents();
    bool answered = false;
    QObject::connect(controller_.get(), &SearchWindowController::answerApplied, [&] { answered = true; });
    window().searchField->setText(QStringLiteral("e"));
    controller_->runSearch(true);
    bench::Stopwatch wait;
    while (!answered && wait.seconds() < 60) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    QApplication::processEvents();
  }
  ~LayoutRig() {
    controller_.reset();
    MainQueue::close();
  }

  SearchWindowController& controller() { return *controller_; }
  SearchWindow& window() { return *controller_->window(); }
  size_t rows() const { return controller_->rows().size(); }

 private:
  bench::GuiApp app_;
  std::shared_ptr<IndexController> svc_;
  std::unique_ptr<SearchWindowController> controller_;
};

int runLayout(const bench::Args& args) {
  const int64_t count = args.getInt("widths", 200);
  if (count < 2) {
    std::fprintf(stderr, "--widths must be 2 or more\n");
    return 2;
  }
  LayoutRig rig("ui-layout");
  std::vector<int> widths;
  for (int64_t i = 0; i < count; ++i) widths.push_back(static_cast<int>(760 + (1400 - 760) * i / (count - 1)));
  std::shuffle(widths.begin(), widths.end(), std::mt19937(42));

  std::vector<double> ms;
  int compact = 0;
  for (int width : widths) {
    {
      // The resize itself, without the decision it would queue: that is
      // what is measured.
      const QSignalBlocker quiet(&rig.window());
      rig.window().resize(width, 620);
    }
    bench::Stopwatch step;
    rig.controller().applyCompactMode();
    ms.push_back(step.ms());
    compact += rig.controller().effectiveCompact() ? 1 : 0;
    QApplication::processEvents();
  }
  std::fprintf(stderr, "%zu rows; %d of %zu widths compact\n", rig.rows(), compact, widths.size());
  std::printf("widths=%zu rows=%zu p50_ms=%.2f p95_ms=%.2f\n", widths.size(), rig.rows(), bench::percentile(ms, 50),
              bench::percentile(ms, 95));
  return 0;
}

int runDrag(const bench::Args& args) {
  const int64_t steps = args.getInt("steps", 120);
  if (steps < 1) {
    std::fprintf(stderr, "--steps must be 1 or more\n");
    return 2;
  }
  LayoutRig rig("column-drag");
  rig.window().resize(1200, 700);
  QApplication::processEvents();
  rig.controller().applyCompactMode();
  QApplication::processEvents();

  QHeaderView* header = rig.window().table->horizontalHeader();
  QWidget* grip = header->viewport();
  const int folder = ResultsModel::folderColumn;
  const int edge = header->sectionViewportPosition(folder) + header->sectionSize(folder) - 1;
  const int y = header->height() / 2;
  const uint64_t writesBefore = platform::Defaults::shared().writeCount();

  const int start = header->sectionSize(folder);
  int widest = start;
  QTest::mousePress(grip, Qt::LeftButton, {}, QPoint(edge, y));
  std::vector<double> ms;
  for (int64_t i = 1; i <= steps; ++i) {
    // Out by 60 pixels and back, two pixels a step.
    const int64_t phase = i % 60;
    const int dx = static_cast<int>(2 * (phase < 30 ? phase : 60 - phase));
    bench::Stopwatch step;
    QTest::mouseMove(grip, QPoint(edge + dx, y));
    QApplication::processEvents();  // the repaint of what moved
    ms.push_back(step.ms());
    widest = std::max(widest, header->sectionSize(folder));
  }
  const uint64_t writesDuring = platform::Defaults::shared().writeCount() - writesBefore;
  bench::Stopwatch release;
  QTest::mouseRelease(grip, Qt::LeftButton, {}, QPoint(edge, y));
  const double releaseMs = release.ms();
  const bool stored = platform::Defaults::shared().contains("columnManualWidths");
  std::fprintf(stderr, "%zu rows; the folder column went from %d to %d pixels and back; stored on release: %s\n",
               rig.rows(), start, widest, stored ? "yes" : "no");
  std::printf("steps=%zu rows=%zu step_p50_ms=%.2f step_p95_ms=%.2f release_ms=%.2f store_writes_during_drag=%llu\n",
              ms.size(), rig.rows(), bench::percentile(ms, 50), bench::percentile(ms, 95), releaseMs,
              static_cast<unsigned long long>(writesDuring));
  return stored ? 0 : 1;
}

bench::Register layout("ui-layout", "[--widths N]", runLayout);
bench::Register drag("column-drag", "[--steps N]", runDrag);

}  // namespace
