// vantrel-bench live-window: the real search window (offscreen) over a tree
// indexed with the real event stream, its query showing the files of one
// folder, while a writer process changes a file in another folder of the
// same tree every 100 ms (as browsers, builds and logs do). Files of the
// shown folder are created, renamed and deleted beside the window, and the
// time until its rows show the change is measured (change_to_rows_*); then
// rows are renamed and moved to the trash through the window's own commands
// and the time from the user's confirmation until the rows show the outcome
// is measured (op_to_rows_*). Everything is made below DIR, in a folder of
// its own that is removed at the end (the trash too: the window's data
// folder lies there).
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/generator.h"
#include "bench/gui/GuiBench.h"
#include "indexing/Scanner.h"
#include "platform/Defaults.h"
#include "platform/Diary.h"
#include "platform/EventStream.h"
#include "platform/FileOps.h"
#include "platform/Paths.h"
#include "platform/qt/MainQueue.h"
#include "service/IndexController.h"
#include "ui/MessageDialog.h"
#include "window/RenameDialog.h"
#include "window/ResultsModel.h"
#include "window/ResultsTable.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"

namespace {

constexpr const char* kUsage = "vantrel-bench live-window --root DIR [--changes N] [--ops N] [--entries N]";
constexpr double kGiveUpMs = 15000;

void touch(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const char line[] = "x\n";
  (void)!write(fd, line, sizeof line - 1);
  close(fd);
}

// The writer: every 100 ms it rewrites one of 40 log files, and every tenth
// time it makes a new file and deletes the one made before, until its parent
// goes or it is told to stop. Runs in a process of its own, started before
// any thread exists.
[[noreturn]] void writeForever(const std::string& folder, pid_t parent) {
  const timespec pause{0, 100'000'000};
  for (long i = 0;; ++i) {
    if (getppid() != parent) _exit(0);
    touch(folder + "/log-" + std::to_string(i % 40) + ".txt");
    if (i % 10 == 0) {
      touch(folder + "/part-" + std::to_string(i) + ".tmp");
      if (i >= 10) unlink((folder + "/part-" + std::to_string(i - 10) + ".tmp").c_str());
    }
    nanosleep(&pause, nullptr);
  }
}

struct Want {
  std::vector<std::string> present, absent;  // full paths
};

bool rowsShow(const SearchWindowController& c, const Want& want) {
  std::vector<std::string> paths;
  paths.reserve(c.rows().size());
  for (const ResultRow& r : c.rows()) paths.push_back(r.path);
  std::sort(paths.begin(), paths.end());
  auto has = [&](const std::string& p) { return std::binary_search(paths.begin(), paths.end(), p); };
  return std::all_of(want.present.begin(), want.present.end(), has) &&
         std::none_of(want.absent.begin(), want.absent.end(), has);
}

void turn() {
  QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void runFor(double ms) {
  QElapsedTimer t;
  t.start();
  while (static_cast<double>(t.elapsed()) < ms) turn();
}

// Milliseconds from `act` until an answer put rows on display that show
// what is wanted (kGiveUpMs when none did by then).
double untilRowsShow(SearchWindowController& c, const Want& want, const std::function<void()>& act) {
  QElapsedTimer clock;
  bool shown = false;
  double ms = kGiveUpMs;
  const auto conn = QObject::connect(&c, &SearchWindowController::answerApplied, [&](qint64) {
    if (shown || !rowsShow(c, want)) return;
    shown = true;
    ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  });
  clock.start();
  act();
  while (!shown && static_cast<double>(clock.elapsed()) < kGiveUpMs) turn();
  QObject::disconnect(conn);
  return ms;
}

int rowOf(const SearchWindowController& c, const std::string& path) {
  for (size_t i = 0; i < c.rows().size(); ++i)
    if (c.rows()[i].path == path) return static_cast<int>(i);
  return -1;
}

int run(const bench::Args& args) {
  const auto dir = bench::rootFolder(args, kUsage);
  if (!dir) return 2;
  const int64_t changes = std::clamp<int64_t>(args.getInt("changes", 30), 3, 1000);
  const int64_t ops = std::clamp<int64_t>(args.getInt("ops", 10), 2, 200);
  const int64_t entries = std::clamp<int64_t>(args.getInt("entries", 20'000), 0, 5'000'000);

  const std::string base = *dir + "/vantrel-live-window-" + std::to_string(getpid());
  const std::string tree = base + "/tree", shown = tree + "/shown", noise = tree + "/noise", home = base + "/home";
  for (const auto& d : {shown, noise, home + "/config", home + "/data"})
    if (!platform::makeDirs(d, 0755)) {
      std::fprintf(stderr, "cannot make %s\n", d.c_str());
      return 1;
    }
  if (entries > 0) gen::writeTree(tree + "/bulk", static_cast<size_t>(entries), 11);
  std::vector<std::string> files;  // the shown folder's files, by full path
  for (int i = 0; i < 20; ++i) {
    files.push_back(shown + "/lwin-f" + std::to_string(i) + ".txt");
    touch(files.back());
  }

  const pid_t parent = getpid();
  const pid_t writer = fork();
  if (writer < 0) {
    platform::removeTree(base);
    return 1;
  }
  if (writer == 0) writeForever(noise, parent);

  // Settings, log and trash of the window below the bench folder, on the
  // tree's disk (so the trash is the private one there).
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  Diary::setPathForTesting(home + "/bench.log");

  int status = 0;
  {
    static int argc = 1;
    static char prog[] = "vantrel-bench";
    static char* argv[] = {prog, nullptr};
    QApplication app(argc, argv);
    MainQueue::bind();

    const auto o = gen::scannedTreeOptions(tree, "tree", home + "/index.vtr", platform::Defaults::shared());
    auto svc = IndexController::make(o);
    auto ix = std::make_shared<FileIndex>();
    Scanner::scanVolumes(*ix, o.discover(), {}, 8, {});
    svc->install(ix);
    svc->startWatcher(platform::EventStream::sinceNow, {tree});

    auto c = std::make_unique<SearchWindowController>(*svc);
    svc->onStatus = [&c](const std::string& text) { c->setStatus(text); };
    svc->onIndexChanged = [&c] { c->reindexFinished(); };
    c->window()->show();
    runFor(1000);  // the stream sets up its watches, the writer gets going
    if (!bench::searchFor(*c, QStringLiteral("lwin-"))) {
      std::fprintf(stderr, "the first search never answered\n");
      status = 1;
    }

    std::mt19937_64 rng(25);
    std::vector<double> changeMs, opMs;
    int64_t late = 0, serial = 0;
    auto note = [&](std::vector<double>& into, double ms, const char* what) {
      into.push_back(ms);
      if (ms >= kGiveUpMs) {
        ++late;
        std::fprintf(stderr, "%s: not shown within %.0f s\n", what, kGiveUpMs / 1000);
      }
    };

    // Changes beside the window, at varied moments of its re-search rhythm.
    for (int64_t i = 0; status == 0 && i < changes; ++i) {
      runFor(static_cast<double>(rng() % 2000));
      const std::string fresh = shown + "/lwin-c" + std::to_string(serial++) + ".txt";
      const size_t at = rng() % files.size();
      const std::string old = files[at];
      switch (i % 3) {
        case 0:
          note(changeMs, untilRowsShow(*c, {{fresh}, {}}, [&] { touch(fresh); }), "create");
          files.push_back(fresh);
          break;
        case 1:
          note(changeMs, untilRowsShow(*c, {{fresh}, {old}}, [&] { ::rename(old.c_str(), fresh.c_str()); }), "rename");
          files[at] = fresh;
          break;
        default:
          note(changeMs, untilRowsShow(*c, {{}, {old}}, [&] { unlink(old.c_str()); }), "delete");
          files.erase(files.begin() + static_cast<long>(at));
          break;
      }
    }

    // The window's own renames and trashes, on the row the user selected.
    for (int64_t i = 0; status == 0 && i < ops; ++i) {
      runFor(static_cast<double>(rng() % 2000));
      const size_t at = rng() % files.size();
      const std::string old = files[at];
      const int row = rowOf(*c, old);
      if (row < 0) {
        std::fprintf(stderr, "%s is not listed\n", old.c_str());
        status = 1;
        break;
      }
      c->window()->table->selectOnly(row, false);
      if (i % 2 == 0) {
        c->renameSelected();
        auto* dialog = qobject_cast<RenameDialog*>(c->currentDialog());
        if (!dialog) {
          status = 1;
          break;
        }
        const std::string name = "lwin-o" + std::to_string(serial++);
        dialog->field()->setText(QString::fromStdString(name));
        const std::string fresh = shown + "/" + name + ".txt";
        note(opMs, untilRowsShow(*c, {{fresh}, {old}}, [&] { dialog->answer(0); }), "rename through the window");
        files[at] = fresh;
      } else {
        c->trashSelected();
        auto* dialog = qobject_cast<MessageDialog*>(c->currentDialog());
        if (!dialog) {
          status = 1;
          break;
        }
        note(opMs, untilRowsShow(*c, {{}, {old}}, [&] { dialog->answer(0); }), "trash through the window");
        files.erase(files.begin() + static_cast<long>(at));
      }
    }

    if (status == 0)
      std::printf("changes=%zu change_to_rows_p50_ms=%.0f change_to_rows_max_ms=%.0f ops=%zu op_to_rows_p50_ms=%.0f "
                  "op_to_rows_max_ms=%.0f late=%lld backend=%s\n",
                  changeMs.size(), bench::percentile(changeMs, 50), bench::percentile(changeMs, 100), opMs.size(),
                  bench::percentile(opMs, 50), bench::percentile(opMs, 100), static_cast<long long>(late),
                  svc->streamBackend().empty() ? "none" : svc->streamBackend().c_str());

    kill(writer, SIGTERM);
    waitpid(writer, nullptr, 0);
    c.reset();
    svc->onStatus = nullptr;
    svc->onIndexChanged = nullptr;
    svc->shutdown();
    runFor(50);
    platform::Defaults::shared().flush();
    MainQueue::close();
  }
  platform::removeTree(base);
  return status;
}

bench::Register reg("live-window", "--root DIR [--changes N] [--ops N] [--entries N]", run);

}  // namespace
