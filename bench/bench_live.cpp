// vantrel-bench live: how long a change on disk takes to show in a search,
// with the index service on a scanned tree and the real event stream. The
// mix: files created, renamed and deleted, folders created and renamed, and
// site folders replaced at once by a deploy or removed and brought back with
// the same names. late: changes that took more than 5 s to show; lost:
// changes that never showed; ghost: items that never went away. With
// --wide N, a folder of N files sits in the tree, and once the mix is done
// the first changes in it are timed too (wide_p50_ms, wide_max_ms).
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <random>

#include "bench/bench.h"
#include "bench/generator.h"
#include "indexing/Scanner.h"
#include "platform/Defaults.h"
#include "platform/Diary.h"
#include "platform/EventStream.h"
#include "platform/Paths.h"
#include "platform/Queues.h"
#include "service/IndexController.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Check {
  std::string token;  // a word only this change's name holds
  bool present;       // the search must find it (else: must not)
  Clock::time_point at;
};

void touch(const std::string& p) {
  const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
}

// A site folder holding one page, built beside its place as a deploy does.
void buildSite(const std::string& folder, const std::string& token) {
  mkdir(folder.c_str(), 0755);
  mkdir((folder + "/css").c_str(), 0755);
  touch(folder + "/css/page-" + token + ".css");
}

void removeTree(const std::string& path) {
  nftw(path.c_str(), [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); }, 16,
       FTW_DEPTH | FTW_PHYS);
}

int run(const bench::Args& args) {
  const auto rootArg = args.get("root");
  if (!rootArg || rootArg->empty()) {
    std::fprintf(stderr, "usage: vantrel-bench live --root DIR [--entries N] [--ops N] [--wide N]\n");
    return 2;
  }
  const int64_t entries = args.getInt("entries", 20'000);
  const int64_t ops = std::max<int64_t>(args.getInt("ops", 10'000), 1);
  const int64_t wideFiles = std::max<int64_t>(args.getInt("wide", 0), 0);
  const std::string tree = *rootArg + "/vantrel-live-" + std::to_string(getpid());
  const std::string work = tree + "/work";
  const std::string wide = tree + "/wide";
  gen::writeTree(tree, static_cast<size_t>(entries), 5);
  platform::makeDirs(work, 0755);
  if (wideFiles > 0) {
    platform::makeDirs(wide, 0755);
    for (int64_t k = 0; k < wideFiles; ++k) touch(wide + "/w" + std::to_string(k) + ".dat");
  }
  const std::string here = bench::scratchDir();
  Diary::setPathForTesting(here + "/bench-live.log");
  platform::Defaults store(here + "/bench-live-settings.json");

  platform::MainLoop loop;
  const std::string snapshot = here + "/bench-live.vtr";
  auto svc = IndexController::make(gen::scannedTreeOptions(tree, "live", snapshot, store));
  svc->rescan("Первичная индексация", false);
  loop.runUntil([&] { return !svc->isScanning(); }, 600);
  svc->startWatcher(platform::EventStream::sinceNow, {tree});
  loop.runFor(1.0);  // let the stream set up its watches
  const std::string backend = svc->streamBackend();

  std::vector<Check> overdue;  // not seen within 5 s
  // A later change of the same name within a burst replaces the earlier
  // expectation: only the final state of a name can be seen.
  auto expect = [&](std::deque<Check>& q, Check c) {
    for (auto it = q.begin(); it != q.end();)
      it = it->token == c.token ? q.erase(it) : it + 1;
    std::erase_if(overdue, [&](const Check& o) { return o.token == c.token; });
    q.push_back(std::move(c));
  };
  std::mt19937_64 rng(3);
  std::vector<std::string> files, dirs;  // live names under work/, by token
  // Site folders (by name) and the token of the page each holds; a site
  // removed in one burst comes back in a later one with the same page.
  std::vector<std::pair<std::string, std::string>> sites;
  std::vector<std::pair<std::string, std::string>> returning;
  std::deque<Check> pending;
  std::vector<double> latencies;
  int64_t lost = 0, ghosts = 0, done = 0, serial = 0;
  const int burstSizes[] = {1, 1, 5, 20, 50, 200};

  auto satisfied = [&](const Check& c) {
    bool found = false, answered = false;
    svc->search(c.token, {}, SortMode::relevance, 200, [&](SearchResponse r) {
      for (const auto& row : r.rows)
        if (row.name.find(c.token) != std::string::npos) found = true;
      answered = true;
    });
    loop.runUntil([&] { return answered; }, 30);
    return found == c.present;
  };

  while (done < ops) {
    const int burst = static_cast<int>(std::min<int64_t>(burstSizes[rng() % 6], ops - done));
    // Sites removed in the last burst come back now, same names inside.
    for (const auto& [name, token] : returning) {
      const std::string build = work + "/build-" + name;
      buildSite(build, token);
      rename(build.c_str(), (work + "/" + name).c_str());
      sites.push_back({name, token});
      expect(pending, {token, true, Clock::now()});
    }
    returning.clear();
    for (int k = 0; k < burst; ++k, ++done) {
      const std::string token = "lv" + std::to_string(serial++) + "q";
      const unsigned kind = files.size() < 20 ? 0 : static_cast<unsigned>(rng() % 8);
      const auto now = Clock::now();
      if (kind >= 6 && sites.size() < 3) {  // a new site
        const std::string name = "site" + std::to_string(serial);
        buildSite(work + "/" + name, token);
        sites.push_back({name, token});
        expect(pending, {token, true, now});
      } else if (kind == 6) {  // a deploy: the old site goes, the new one takes its name at once
        auto& [name, old] = sites[rng() % sites.size()];
        const std::string build = work + "/build-" + name;
        buildSite(build, token);
        removeTree(work + "/" + name);
        rename(build.c_str(), (work + "/" + name).c_str());
        expect(pending, {old, false, now});
        expect(pending, {token, true, now});
        old = token;
      } else if (kind == 7) {  // a site removed, to return in the next burst
        const size_t at = rng() % sites.size();
        const auto [name, old] = sites[at];
        removeTree(work + "/" + name);
        sites.erase(sites.begin() + static_cast<long>(at));
        returning.push_back({name, old});
        expect(pending, {old, false, now});
      } else if (kind <= 1) {  // create a file (or a folder holding one)
        if (kind == 0 || dirs.size() > 200) {
          touch(work + "/" + token + ".txt");
          files.push_back(token);
        } else {
          mkdir((work + "/" + token + "-dir").c_str(), 0755);
          dirs.push_back(token);
        }
        expect(pending, {token, true, now});
      } else if (kind == 2 || kind == 3) {  // rename a file
        const size_t at = rng() % files.size();
        const std::string old = files[at];
        rename((work + "/" + old + ".txt").c_str(), (work + "/" + token + ".txt").c_str());
        files[at] = token;
        expect(pending, {token, true, now});
        expect(pending, {old, false, now});
      } else if (kind == 4 && !dirs.empty()) {  // rename a folder
        const size_t at = rng() % dirs.size();
        const std::string old = dirs[at];
        rename((work + "/" + old + "-dir").c_str(), (work + "/" + token + "-dir").c_str());
        dirs[at] = token;
        expect(pending, {token, true, now});
        expect(pending, {old, false, now});
      } else {  // delete a file
        const size_t at = rng() % files.size();
        const std::string old = files[at];
        unlink((work + "/" + old + ".txt").c_str());
        files.erase(files.begin() + static_cast<long>(at));
        expect(pending, {old, false, now});
      }
    }
    // Poll until every change of the burst shows, or give up after 5 s.
    while (!pending.empty()) {
      for (auto it = pending.begin(); it != pending.end();) {
        if (satisfied(*it)) {
          latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - it->at).count());
          it = pending.erase(it);
        } else if (Clock::now() - it->at > std::chrono::seconds(5)) {
          // Looked at again at the end: only then is it known whether it
          // was late or never came.
          overdue.push_back(*it);
          it = pending.erase(it);
        } else {
          ++it;
        }
      }
      if (!pending.empty()) loop.runFor(0.02);
    }
  }
  // Once every change is in (a marker file seen), a change that still does
  // not show is lost, an item still found is a ghost; the others were late.
  const std::string marker = "lvmarker" + std::to_string(getpid());
  touch(work + "/" + marker + ".txt");
  const Check markerCheck{marker, true, Clock::now()};
  loop.runUntil([&] { return satisfied(markerCheck); }, 120);
  // The first changes in the wide folder: a file made, one renamed, one
  // removed, each timed until a search shows it.
  std::vector<double> wideMs;
  if (wideFiles > 0) {
    auto timed = [&](const std::function<void()>& change, const Check& c) {
      const auto t0 = Clock::now();
      change();
      loop.runUntil([&] { return satisfied(c); }, 60);
      wideMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    };
    for (int k = 0; k < 5; ++k) {
      const std::string token = "wd" + std::to_string(k) + "q";
      timed([&] { touch(wide + "/" + token + ".txt"); }, {token, true, Clock::now()});
      const std::string moved = "wm" + std::to_string(k) + "q";
      const std::string from = wide + "/w" + std::to_string(k * 7 + 1) + ".dat";
      timed([&] { rename(from.c_str(), (wide + "/" + moved + ".dat").c_str()); }, {moved, true, Clock::now()});
      timed([&] { unlink((wide + "/" + token + ".txt").c_str()); }, {token, false, Clock::now()});
    }
  }
  int64_t late = 0;
  for (const auto& c : overdue) {
    if (satisfied(c)) {
      ++late;
      continue;
    }
    int64_t& count = c.present ? lost : ghosts;
    ++count;
    if (count <= 10) std::fprintf(stderr, "%s: %s\n", c.present ? "lost" : "ghost", c.token.c_str());
  }
  std::string wideKeys;
  if (wideFiles > 0) {
    char buf[160];
    std::snprintf(buf, sizeof buf, " wide=%lld wide_p50_ms=%.0f wide_max_ms=%.0f", static_cast<long long>(wideFiles),
                  bench::percentile(wideMs, 50), *std::max_element(wideMs.begin(), wideMs.end()));
    wideKeys = buf;
  }
  std::printf("changes=%zu p50_ms=%.0f p95_ms=%.0f late=%lld lost=%lld ghost=%lld%s backend=%s\n",
              latencies.size() + overdue.size(), bench::percentile(latencies, 50), bench::percentile(latencies, 95),
              static_cast<long long>(late), static_cast<long long>(lost), static_cast<long long>(ghosts),
              wideKeys.c_str(), backend.empty() ? "none" : backend.c_str());
  svc.reset();
  std::vector<std::string> rm = {"rm", "-rf", tree};
  bench::timeProcess(rm);
  return lost == 0 && ghosts == 0 ? 0 : 1;
}

bench::Register reg("live", "--root DIR [--entries N] [--ops N] [--wide N]", run);

}  // namespace
