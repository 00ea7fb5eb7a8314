// vantrel-bench settings: the real settings window (offscreen). A page is
// rebuilt from scratch every 2 s while a network scan runs, so what counts
// is one rebuild: building the page, dropping the old one, painting. The
// Rules page is measured with N rules (half names, half paths) and D disks,
// then with 1,000 rules; the refresh tick's own main-thread work (mount
// table, scan states, stored scan results) with M network mounts. The Index
// page (--page index) is measured with R network volumes on its card,
// about every third one being scanned.
#include <QApplication>
#include <QScrollArea>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <nlohmann/json.hpp>

#include "bench/bench.h"
#include "bench/generator.h"
#include "indexing/Exclusions.h"
#include "platform/Defaults.h"
#include "platform/Diary.h"
#include "platform/qt/MainQueue.h"
#include "service/IndexController.h"
#include "service/NetworkIndexInfo.h"
#include "settings/SettingsWindow.h"
#include "settings/SettingsWindowController.h"

namespace {

void storeRules(int n) {
  nlohmann::json names = nlohmann::json::array(), paths = nlohmann::json::array();
  for (int i = 0; i < n; ++i) {
    if (i % 2 == 0)
      names.push_back("build-output-" + std::to_string(i));
    else
      paths.push_back("/home/user/Проекты/архив/папка-" + std::to_string(i));
  }
  platform::Defaults::shared().set("userExcludedNames", names);
  platform::Defaults::shared().set("userExcludedPaths", paths);
  Scanner::reloadUserRules();
}

// CPU time of the calling thread, in milliseconds.
double threadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Milliseconds of each of `runs` rebuilds of the page shown: wall clock and
// the main thread's CPU time (on a busy machine the wall clock also counts
// the time other processes held the core).
struct Rebuilds {
  std::vector<double> ms, cpuMs;
};
Rebuilds rebuilds(SettingsWindowController& c, int runs) {
  Rebuilds r;
  for (int i = 0; i < runs + 5; ++i) {
    const double cpu0 = threadCpuMs();
    bench::Stopwatch sw;
    c.rebuildContent();
    // What the event loop does next: polish the new widgets, delete the old
    // page, paint.
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    c.window()->repaint();
    if (i < 5) continue;  // the first few warm the caches
    r.ms.push_back(sw.ms());
    r.cpuMs.push_back(threadCpuMs() - cpu0);
  }
  return r;
}

int run(const bench::Args& args) {
  const std::string page = args.get("page").value_or("rules");
  if (page != "rules" && page != "index") {
    std::fprintf(stderr, "--page must be rules or index\n");
    return 2;
  }
  const bool indexPage = page == "index";
  const int rules = static_cast<int>(args.getInt("rules", 200));
  const int disks = static_cast<int>(args.getInt("disks", 10));
  const int mounts = static_cast<int>(args.getInt(indexPage ? "rows" : "mounts", indexPage ? 40 : 30));
  const int runs = static_cast<int>(args.getInt("runs", 200));
  if (rules < 0 || disks < 1 || disks > 200 || mounts < 0 || runs < 1) {
    std::fprintf(stderr, "usage: vantrel-bench settings %s\n", "[--rules N] [--disks D] [--mounts M] [--runs R]");
    return 2;
  }
  const std::string here = bench::scratchDir();
  setenv("XDG_CONFIG_HOME", (here + "/bench-settings-home/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (here + "/bench-settings-home/data").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  Diary::setPathForTesting(here + "/bench-settings.log");

  static int argc = 1;
  static char name[] = "vantrel-bench";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  MainQueue::bind();
  auto& store = platform::Defaults::shared();
  for (const char* key : {"userExcludedNames", "userExcludedPaths", "excludedVolumes", NetworkIndexInfo::defaultsKey})
    store.remove(key);

  // An index of the disks (their roots are all the page needs).
  auto svc = IndexController::make(gen::serviceOptions(here + "/bench-settings-home", store));
  auto ix = std::make_shared<FileIndex>();
  std::vector<Volume> volumes;
  for (int i = 0; i < disks; ++i) {
    Volume v;
    v.id = v.mount = i == 0 ? "/" : "/media/user/Диск " + std::to_string(i);
    v.name = i == 0 ? "Компьютер" : "Диск " + std::to_string(i);
    v.fileSystem = "ext4";
    volumes.push_back(v);
  }
  ix->appendVolumeRoots(volumes);
  svc->install(ix);

  // The mount table of the tick: M network shares beside the usual local
  // and pseudo mounts; each share has a stored scan result.
  std::string table;
  int id = 20;
  auto line = [&](const std::string& mountPoint, const char* type, const std::string& source) {
    table += std::to_string(id) + " 1 0:" + std::to_string(id) + " / " + mountPoint + " rw - " + type + " " + source +
             " rw\n";
    ++id;
  };
  line("/", "ext4", "/dev/sda1");
  for (const char* p : {"/proc", "/sys", "/dev", "/run", "/dev/shm", "/sys/fs/cgroup"}) line(p, "tmpfs", "none");
  for (int i = 0; i < mounts; ++i) {
    const std::string mp = "/mnt/nas" + std::to_string(i);
    line(mp, "nfs4", "server:/export/" + std::to_string(i));
    NetworkIndexInfo info;
    info.records = 1000 + i;
    info.finishedAt = NetworkIndexInfo::dateFromSeconds(1'700'000'000.0 + i);
    NetworkIndexInfo::store(info, mp, store);
  }

  SettingsWindowController::Seams seams;
  seams.mountTable = [table] { return platform::Mounts::parse(table); };
  seams.probe = [] { return VolumeProbe::Result{}; };
  if (indexPage) {
    const auto started = std::chrono::system_clock::now() - std::chrono::seconds(75);
    seams.networkState = [started](const std::string& mount) -> std::optional<IndexController::NetworkState> {
      const char last = mount.back();
      if (last != '0' && last != '4' && last != '8') return std::nullopt;
      return IndexController::NetworkState{IndexController::VolumeIndexState::scanning, 12345, started};
    };
  }
  SettingsWindowController c(*svc, seams);
  c.window()->resize(880, 660);
  storeRules(rules);
  c.show(false);
  if (indexPage) {
    store.set("indexNetworkVolumes", true);
    c.selectSection(SettingsWindowController::Section::index);
    QApplication::processEvents();
    const auto indexRuns = rebuilds(c, runs);
    const auto& indexMs = indexRuns.ms;
    std::fprintf(stderr, "index page: %d network volumes, %zu rebuilds p50 %.2f ms p95 %.2f ms (cpu p95 %.2f ms)\n",
                 mounts, indexMs.size(), bench::percentile(indexMs, 50), bench::percentile(indexMs, 95),
                 bench::percentile(indexRuns.cpuMs, 95));
    std::printf("page=index rows=%d p50_ms=%.2f p95_ms=%.2f p95_cpu_ms=%.2f\n", mounts, bench::percentile(indexMs, 50),
                bench::percentile(indexMs, 95), bench::percentile(indexRuns.cpuMs, 95));
    MainQueue::close();
    return 0;
  }
  c.selectSection(SettingsWindowController::Section::rules);
  QApplication::processEvents();

  const auto rulesRuns = rebuilds(c, runs);
  const auto& rulesMs = rulesRuns.ms;
  storeRules(1000);
  const auto thousandRuns = rebuilds(c, std::max(20, runs / 5));
  const auto& thousandMs = thousandRuns.ms;
  storeRules(rules);

  // The tick with nothing changed: no rebuild, only its own checks.
  std::vector<double> tickMs;
  int rebuiltByTicks = 0;
  QObject::connect(&c, &SettingsWindowController::contentRebuilt, [&] { ++rebuiltByTicks; });
  c.refreshTick();
  rebuiltByTicks = 0;
  for (int i = 0; i < 500; ++i) {
    bench::Stopwatch sw;
    c.refreshTick();
    tickMs.push_back(sw.ms());
  }

  std::fprintf(stderr,
               "rules page: %d rules, %d disks, %zu rebuilds p50 %.2f ms p95 %.2f ms (main-thread CPU p50 %.2f ms "
               "p95 %.2f ms); with 1,000 rules p50 %.2f ms p95 %.2f ms; tick with %d network mounts p50 %.3f ms "
               "p95 %.3f ms (%d rebuilds)\n",
               rules, disks, rulesMs.size(), bench::percentile(rulesMs, 50), bench::percentile(rulesMs, 95),
               bench::percentile(rulesRuns.cpuMs, 50), bench::percentile(rulesRuns.cpuMs, 95),
               bench::percentile(thousandMs, 50), bench::percentile(thousandMs, 95), mounts,
               bench::percentile(tickMs, 50), bench::percentile(tickMs, 95), rebuiltByTicks);
  std::printf(
      "page=rules rules=%d disks=%d p50_ms=%.2f p95_ms=%.2f p50_cpu_ms=%.2f p95_cpu_ms=%.2f rules1000_p50_ms=%.2f "
      "rules1000_p95_ms=%.2f rules1000_p95_cpu_ms=%.2f tick_mounts=%d tick_p50_ms=%.3f tick_p95_ms=%.3f\n",
      rules, disks, bench::percentile(rulesMs, 50), bench::percentile(rulesMs, 95),
      bench::percentile(rulesRuns.cpuMs, 50), bench::percentile(rulesRuns.cpuMs, 95), bench::percentile(thousandMs, 50),
      bench::percentile(thousandMs, 95), bench::percentile(thousandRuns.cpuMs, 95), mounts,
      bench::percentile(tickMs, 50), bench::percentile(tickMs, 95));
  MainQueue::close();
  return 0;
}

bench::Register reg("settings", "[--page rules|index] [--rules N] [--disks D] [--mounts M] [--rows R] [--runs R]",
                    run);

}  // namespace
