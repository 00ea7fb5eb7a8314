// vantrel-bench commands: the search window's commands on 1,000 selected
// rows, offscreen, with the desktop's opener replaced by a counter (no
// program starts). Each figure is the main thread's time for one command,
// the median of several runs:
//   open_ms  openSelected (the recently-opened store written once for all
//            rows, 1,000 URIs handed over); beside it, on standard error,
//            the same rows recorded one call per row, as they used to be;
//   copy_ms  the four copies (files, paths, names, folders) together;
//   menu_p95_ms  the context menu rebuilt for one text file while 300
//            applications are installed for its type (95th percentile of
//            200 openings; the first, which reads the entries, on stderr);
//   csv_ms   the 1,000 rows written as a CSV file.
#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QMenu>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "actions/CsvExport.h"
#include "bench/bench.h"
#include "bench/generator.h"
#include "bench/gui/GuiBench.h"
#include "indexing/Scanner.h"
#include "platform/Defaults.h"
#include "platform/FileOps.h"
#include "platform/Paths.h"
#include "platform/qt/OpenWith.h"
#include "service/Frecency.h"
#include "service/IndexController.h"
#include "window/ResultsTable.h"
#include "window/SearchField.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"

namespace {

constexpr int kRows = 1000;
constexpr int kApps = 300;

// Stands in for the desktop's opener: counts what it is given.
class CountingOpener : public QObject {
  Q_OBJECT

 public:
  int opened = 0;

 public slots:
  void open(const QUrl&) { ++opened; }
};

double median(std::vector<double> v) { return bench::percentile(std::move(v), 50); }

template <class F>
double msOf(F&& f) {
  QElapsedTimer t;
  t.start();
  f();
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

int run(const bench::Args& args) {
  const int runs = static_cast<int>(std::clamp<int64_t>(args.getInt("runs", 7), 1, 100));
  bench::GuiApp app("commands");
  const std::string home = bench::scratchDir() + "/bench-commands-home";
  Scanner::setFixedPathRulesForTesting(false);

  // 1,000 text files, and 300 applications for text files.
  const std::string root = home + "/tree";
  platform::removeTree(root);
  platform::removeTree(home + "/apps");
  platform::makeDirs(root, 0755);
  platform::makeDirs(home + "/apps/applications", 0755);
  char name[64];
  for (int i = 0; i < kRows; ++i) {
    std::snprintf(name, sizeof name, "/item_%05d.txt", i);
    std::ofstream(root + name) << "text";
  }
  for (int i = 0; i < kApps; ++i) {
    std::snprintf(name, sizeof name, "/applications/editor%03d.desktop", i);
    std::ofstream(home + "/apps" + name) << "[Desktop Entry]\nType=Application\nName=Editor " << i
                                         << "\nName[ru]=Редактор " << i << "\nExec=editor" << i
                                         << " --open %F\nMimeType=text/plain;text/x-log;\n";
  }
  // The only data folder: its applications, and the system's file types.
  symlink("/usr/share/mime", (home + "/apps/mime").c_str());
  setenv("XDG_DATA_DIRS", (home + "/apps").c_str(), 1);

  auto& store = platform::Defaults::shared();
  store.set("resultLimit", 2);  // 1,000 rows
  const auto svc = bench::serveTree(root, home, store);

  CountingOpener opener;
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");
  int rc = 0;
  {
    SearchWindowController c(*svc);
    c.window()->show();
    QApplication::processEvents();
    if (!bench::searchFor(c, QStringLiteral("item_"))) {
      std::fprintf(stderr, "the search did not answer\n");
      return 1;
    }
    c.window()->table->selectAll();
    const auto selected = c.selectedRows();
    if (selected.size() != static_cast<size_t>(kRows)) {
      std::fprintf(stderr, "%zu rows selected, not %d\n", selected.size(), kRows);
      return 1;
    }
    const std::vector<std::string> paths = ResultRow::pathsOf(selected);

    std::vector<double> open, each, copy, csv, menu;
    for (int i = 0; i < runs; ++i) {
      Frecency::clear();
      open.push_back(msOf([&] { c.openSelected(); }));
      Frecency::clear();
      each.push_back(msOf([&] {
        for (const auto& p : paths) Frecency::registerOpen(p);
      }));
      copy.push_back(msOf([&] {
        c.copyFile();
        c.copyPath();
        c.copyName();
        c.copyFolderPath();
      }));
      csv.push_back(msOf([&] { CsvExport::save(home + "/rows.csv", c.rows()); }));
    }
    if (opener.opened != runs * kRows) {
      std::fprintf(stderr, "%d files handed to the opener, not %d\n", opener.opened, runs * kRows);
      rc = 1;
    }

    c.window()->table->selectOnly(0, false);
    QMenu* contextMenu = c.contextMenu();
    const double cold = msOf([&] { c.menuNeedsUpdate(contextMenu); });
    for (int i = 0; i < 200; ++i) menu.push_back(msOf([&] { c.menuNeedsUpdate(contextMenu); }));
    const auto apps = c.openWith().appsForFile("item_00000.txt", false).size();
    if (apps != static_cast<size_t>(kApps)) rc = 1;

    const double openMs = median(open), eachMs = median(each);
    std::fprintf(stderr, "open %d rows: %.1f ms (recording one call per row instead: %.1f ms, %.0fx)\n", kRows,
                 openMs, eachMs, eachMs / std::max(openMs, 0.001));
    std::fprintf(stderr, "context menu with %zu applications: first opening %.1f ms, median %.2f ms\n", apps, cold,
                 median(menu));
    std::printf("rows=%d open_ms=%.1f copy_ms=%.1f menu_p95_ms=%.2f csv_ms=%.1f apps=%zu\n", kRows, openMs,
                median(copy), bench::percentile(menu, 95), median(csv), apps);
  }
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  return rc;
}

bench::Register reg("commands", "[--runs N]", run);

}  // namespace

#include "bench_commands.moc"
