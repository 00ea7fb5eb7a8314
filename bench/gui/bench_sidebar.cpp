// vantrel-bench sidebar: the filter sidebar rebuilds after every answer, so
// on every keystroke. This updates a shown sidebar (offscreen) again and
// again with 12 volumes, one of them chosen so that the home folders are
// listed under it, and facets that count every kind, size and date band
// (different numbers each time, as answers bring), and times each update:
// the old rows thrown away, the new ones made, placed and shown. The paint
// that follows in the event loop is timed apart.
#include <sys/stat.h>
#include <unistd.h>

#include <QWidget>

#include <cstdio>

#include "bench/bench.h"
#include "bench/generator.h"
#include "bench/gui/GuiBench.h"
#include "platform/Defaults.h"
#include "platform/Paths.h"
#include "service/IndexController.h"
#include "window/SidebarView.h"

namespace {

std::vector<Volume> twelveVolumes() {
  std::vector<Volume> out;
  Volume boot;
  boot.id = "boot";
  boot.mount = "/";
  boot.name = "Компьютер";
  out.push_back(boot);
  for (int i = 1; i < 12; ++i) {
    Volume v;
    v.id = v.mount = (i % 3 == 0 ? "/mnt/share " : "/media/user/Диск ") + std::to_string(i);
    v.name = v.mount.substr(v.mount.find_last_of('/') + 1);
    v.isNetwork = i % 3 == 0;
    v.isAvailable = i != 5;
    out.push_back(v);
  }
  return out;
}

FacetCounts facetsFor(int step) {
  FacetCounts f;
  int64_t total = 0;
  for (FileKind k : FileKind::allCases()) total += f.kinds[k] = 1 + (step * 7 + k.position() * 1231) % 3'000'000;
  for (int b = 0; b < 4; ++b) f.sizeBuckets[b] = 1 + (step * 13 + b * 977) % 900'000;
  for (int b = 0; b < 6; ++b) f.dateBuckets[b] = 1 + (step * 17 + b * 4099) % 90'000;
  for (int v = 0; v < 12; ++v) f.volumes[v] = 1 + (step * 3 + v * 15'013) % 2'000'000;
  f.total = total;
  return f;
}

// A home folder with every candidate folder, some of them links.
void makeHome(const std::string& home) {
  platform::makeDirs(home, 0700);
  for (const char* name : {"Desktop", "Documents", "Downloads", "Pictures", "Music", "Videos", "Проекты"})
    platform::makeDirs(home + "/" + name, 0700);
  for (auto [link, target] : {std::pair{"Рабочий стол", "Desktop"}, std::pair{"Документы", "Documents"},
                              std::pair{"Загрузки", "Downloads"}, std::pair{"Projects", "Проекты"}}) {
    const std::string at = home + "/" + link;
    unlink(at.c_str());
    if (symlink(target, at.c_str()) != 0) std::perror(at.c_str());
  }
}

int run(const bench::Args& args) {
  const int64_t updates = args.getInt("updates", 1000);
  if (updates < 10) {
    std::fprintf(stderr, "--updates must be at least 10\n");
    return 2;
  }
  bench::GuiApp app("sidebar");
  const std::string home = app.home + "/home";
  makeHome(home);
  setenv("HOME", home.c_str(), 1);
  // The volume titles ask the index service whether a network scan runs.
  auto svc = IndexController::make(gen::serviceOptions(app.home, platform::Defaults::shared()));

  QWidget window;
  window.resize(212, 900);
  auto* sidebar = new SidebarView(&window);
  sidebar->isNetworkScanRunning = [&svc](const std::string& mount) {
    const auto st = svc->networkState(mount);
    return st && st->state == IndexController::VolumeIndexState::scanning;
  };
  sidebar->setGeometry(0, 0, 212, 900);
  window.show();
  QApplication::processEvents();

  const auto volumes = twelveVolumes();
  FilterState state;
  state.volumeIndex = 4;
  std::vector<double> rebuild, paint;
  size_t rows = 0;
  for (int64_t i = -20; i < updates; ++i) {  // the first twenty warm the caches
    const auto facets = facetsFor(static_cast<int>(i + 20));
    bench::Stopwatch t;
    sidebar->update(volumes, facets, state);
    const double ms = t.ms();
    bench::Stopwatch p;
    window.repaint();
    const double paintMs = p.ms();
    if (i < 0) continue;
    rebuild.push_back(ms);
    paint.push_back(paintMs);
    rows = sidebar->items().size();
  }
  std::fprintf(stderr, "%zu items a rebuild (12 volumes, %zu home folders); paint after it p50 %.2f ms\n", rows,
               SidebarView::userFolders().size(), bench::percentile(paint, 50));
  std::printf("paint_p95_ms=%.2f updates=%lld rebuild_p50_ms=%.2f rebuild_p95_ms=%.2f\n", bench::percentile(paint, 95),
              static_cast<long long>(updates), bench::percentile(rebuild, 50), bench::percentile(rebuild, 95));
  delete sidebar;
  MainQueue::close();
  return 0;
}

bench::Register reg("sidebar", "[--updates N]", run);

}  // namespace
