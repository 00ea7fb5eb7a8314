// The live index through the whole service and a real event stream, on a
// real tree: after each scenario the live entries equal a walk of the disk.
// The service runs as `vantrel-bench watch`, a process of its own, so that
// quitting it at any moment can be tried too.
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "bench/generator.h"
#include "support/TempDir.h"

// The parent's environment is copied into the spawned service, with the test's own variables laid
// over it.
extern char** environ;

namespace {

// One running `vantrel-bench watch`, talked to through pipes.
class Harness {
 public:
  // The three pipes are O_CLOEXEC, so only the dup2'd ends reach the child as stdin, stdout and
  // stderr. If a pipe can't be made, pid_ stays -1 and running() reports false.
  Harness(const std::string& root, const std::vector<std::string>& env) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    // A parent variable is dropped when env sets the same key. For example, env {"HOME=/t/home"}
    // removes the inherited HOME, and the given value is appended after the loop.
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e;
      const std::string key = kv.substr(0, kv.find('='));
      bool replaced = false;
      for (const auto& mine : env)
        if (mine.substr(0, mine.find('=')) == key) replaced = true;
      if (!replaced) envs.push_back(kv);
    }
    envs.insert(envs.end(), env.begin(), env.end());
    std::vector<char*> cenv;
    for (auto& e : envs) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    std::string bench = VANTREL_BENCH, cmd = "watch", opt = "--root", r = root;
    char* argv[] = {bench.data(), cmd.data(), opt.data(), r.data(), nullptr};
    // A failed spawn leaves pid_ at -1, and the destructor then neither kills nor waits.
    if (posix_spawn(&pid_, bench.c_str(), &fa, nullptr, argv, cenv.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    // The parent closes the child's ends, so a read on stdout returns 0 once the child exits
    // instead of waiting for a writer that never goes away.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
    errors_ = err[0];
    // Standard error is non-blocking, so drainErrors can take whatever is there while quit polls
    // waitpid.
    fcntl(errors_, F_SETFL, O_NONBLOCK);
  }
  // Stdin is closed first. The child is killed and reaped only when quit has not already collected
  // its status.
  ~Harness() {
    if (toChild_ >= 0) close(toChild_);
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fromChild_ >= 0) close(fromChild_);
    if (errors_ >= 0) close(errors_);
  }
  bool running() const { return pid_ > 0; }

  // A failed write is dropped; the next answer then ends through EOF or its deadline.
  void send(const std::string& line) {
    const std::string l = line + "\n";
    if (write(toChild_, l.data(), l.size()) < 0) return;
  }
  // The lines of one answer; nothing when the process ended or went quiet
  // for too long.
  std::optional<std::vector<std::string>> answer(double seconds = 120) {
    // buffer_ outlives the call, so lines that arrive after an "end" are kept for the next answer.
    // The "end" line itself is never returned.
    std::vector<std::string> lines;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      size_t nl;
      while ((nl = buffer_.find('\n')) != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        if (line == "end") return lines;
        lines.push_back(std::move(line));
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fromChild_, POLLIN, 0};
      // A poll timeout or error just loops again; the recomputed time left then returns nullopt
      // once the deadline has passed.
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[65536];
      const ssize_t n = read(fromChild_, buf, sizeof buf);
      // Zero means the child closed its stdout, usually because it exited.
      if (n <= 0) return std::nullopt;
      buffer_.append(buf, static_cast<size_t>(n));
    }
  }
  std::optional<std::vector<std::string>> ask(const std::string& cmd) {
    send(cmd);
    return answer();
  }
  // Quits and returns the exit status (-1 when killed or stuck), with what
  // the process wrote to standard error in `errors`.
  int quit(std::string* errors = nullptr) {
    // Closing stdin after "quit" also gives the service EOF. The loop polls waitpid every 5 ms for
    // up to 120 s, reading stderr each time so the child never blocks on a full pipe. Death by
    // signal or a timeout gives -1.
    send("quit");
    close(toChild_);
    toChild_ = -1;
    int status = 0;
    int rc = -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < until) {
      drainErrors();
      const pid_t w = waitpid(pid_, &status, WNOHANG);
      if (w == pid_) {
        waited_ = true;
        rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    drainErrors();
    if (errors) *errors = errorText_;
    return rc;
  }

 private:
  // Reads until read returns 0 or -1, where -1 includes EAGAIN on the non-blocking descriptor.
  void drainErrors() {
    char buf[4096];
    ssize_t n;
    while ((n = read(errors_, buf, sizeof buf)) > 0) errorText_.append(buf, static_cast<size_t>(n));
  }
  pid_t pid_ = -1;
  bool waited_ = false;
  int toChild_ = -1, fromChild_ = -1, errors_ = -1;
  std::string buffer_, errorText_;
};

// Reverses the dump's escaping: a backslash followed by 'n' becomes a newline, and a backslash
// followed by any other character yields that character. For example, "a\\\\b" gives "a\\b", and a
// lone backslash at the end is kept as is.
std::string unescaped(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      out.push_back(line[i + 1] == 'n' ? '\n' : line[i + 1]);
      ++i;
    } else {
      out.push_back(line[i]);
    }
  }
  return out;
}

void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// Wraps the path in single quotes with no escaping, so it holds only for paths without a single
// quote.
std::string shellQuoted(const std::string& p) { return "'" + p + "'"; }

// A tree for the service to follow, with a home folder (and its trash)
// inside it, and settings that leave one folder out.
class LiveScenarios : public ::testing::TestWithParam<const char*> {
 protected:
  TempDir dir;
  TempDir outside;  // where things are moved away to
  TempDir config;
  std::string root = dir.path();
  std::string home = dir / "home";
  std::unique_ptr<Harness> h;

  // Each file sits where one rule should hide it: the home trash and .cache by the fixed table,
  // "private" through userExcludedPaths, and the .git object by name. "notes.txt" and "main.cpp"
  // must stay indexed. The settings go under config/vantrel, where the service finds them through
  // XDG_CONFIG_HOME.
  void SetUp() override {
    dir.write("home/.local/share/Trash/files/old-trash.txt", "t");
    dir.write("home/.local/share/Trash/info/old-trash.txt.trashinfo", "i");
    dir.write("home/.cache/c.bin", "c");
    dir.write("home/notes.txt", "n");
    dir.write("private/secret.txt", "s");
    dir.write("repo/.git/objects/00/aaaa", "g");
    dir.write("repo/src/main.cpp", "m");
    config.write("vantrel/settings.json", "{\"userExcludedPaths\":[\"" + root + "/private\"]}");
  }

  // HOME points inside the tree so the home rules apply within it, and VNT_STREAM chooses the
  // backend from the test parameter. Start counts as successful only when the first "sync" gets an
  // answer.
  bool start() {
    h = std::make_unique<Harness>(root, std::vector<std::string>{"VNT_STREAM=" + std::string(GetParam()),
                                                                  "HOME=" + home,
                                                                  "XDG_CONFIG_HOME=" + config.path(),
                                                                  "XDG_DATA_HOME=" + config.path() + "/data"});
    if (!h->running()) return false;
    return h->ask("sync").has_value();
  }

  // What a walk of the disk finds, without what the rules leave out.
  std::set<std::string> onDisk() const {
    // nftw takes a plain function pointer, so the callback reaches its output and skip list
    // through these statics, set just before the walk.
    static std::set<std::string>* found;
    static std::vector<std::string>* skipped;
    std::set<std::string> out;
    std::vector<std::string> skip = {home + "/.local/share/Trash", home + "/.cache", root + "/private"};
    found = &out;
    skipped = &skip;
    // Returning 0 does not prune the walk, so each descendant of a skipped folder is dropped by
    // the prefix test on its own. FTW_PHYS reports links without following them, matching the
    // index. The root itself is reported too.
    nftw(root.c_str(), [](const char* p, const struct stat*, int, FTW* f) {
      const std::string path = p;
      const std::string name = path.substr(static_cast<size_t>(f->base));
      for (const auto& s : *skipped)
        if (path == s || path.rfind(s + "/", 0) == 0) return 0;
      if (name == ".git" || name == "node_modules" || path.find("/.git/") != std::string::npos ||
          path.find("/node_modules/") != std::string::npos)
        return 0;
      found->insert(path);
      return 0;
    }, 32, FTW_PHYS);
    return out;
  }

  ::testing::AssertionResult indexMatchesDisk(const std::string& when) {
    // The sync comes first so the service has applied every pending event before "dump" lists one
    // escaped path per line.
    auto s = h->ask("sync");
    auto d = h->ask("dump");
    if (!s || !d) return ::testing::AssertionFailure() << when << ": no answer";
    std::set<std::string> indexed;
    std::vector<std::string> twice;
    for (const auto& l : *d)
      if (!indexed.insert(unescaped(l)).second) twice.push_back(l);
    const auto disk = onDisk();
    std::vector<std::string> lost, ghosts;
    // "lost" is on disk but not in the index, "ghost" is indexed but gone from disk, and "twice"
    // appears more than once in the dump. At most ten of each are reported.
    std::set_difference(disk.begin(), disk.end(), indexed.begin(), indexed.end(), std::back_inserter(lost));
    std::set_difference(indexed.begin(), indexed.end(), disk.begin(), disk.end(), std::back_inserter(ghosts));
    if (lost.empty() && ghosts.empty() && twice.empty()) return ::testing::AssertionSuccess();
    auto r = ::testing::AssertionFailure() << when << ":";
    for (size_t k = 0; k < lost.size() && k < 10; ++k) r << "\n  lost " << lost[k];
    for (size_t k = 0; k < ghosts.size() && k < 10; ++k) r << "\n  ghost " << ghosts[k];
    for (size_t k = 0; k < twice.size() && k < 10; ++k) r << "\n  twice " << twice[k];
    return r;
  }

  void TearDown() override {
    if (!h) return;
    std::string errors;
    EXPECT_EQ(h->quit(&errors), 0) << errors;
  }
};

// fanotify needs privileges the test may not have, so a failed start is skipped only for that
// backend. A failed inotify start fails the test.
#define START_OR_SKIP()                                                \
  if (!start()) {                                                      \
    if (std::string(GetParam()) == "fanotify") {                       \
      GTEST_SKIP() << "fanotify is not permitted here";                \
    }                                                                  \
    FAIL() << "the service did not start";                             \
  }

TEST_P(LiveScenarios, EveryScenarioEndsEqualToTheDisk) {
  // A deploy's folder swap, done at once or in two steps; each new folder
  // holds a file the old one did not, deeper down.
  for (const char* s : {"swap1", "swap2", "back"}) {
    dir.write(std::string(s) + "/site/index.html", "old");
    dir.write(std::string(s) + "/site/css/old.css", "old");
    dir.write(std::string(s) + "/build/index.html", "new");
    dir.write(std::string(s) + "/build/css/new.css", "new");
  }
  dir.write("away/d/inner.txt", "x");
  dir.write("away/e/inner.txt", "x");
  dir.write("trashme.txt", "x");
  START_OR_SKIP();
  EXPECT_TRUE(indexMatchesDisk("at start"));

  struct Scenario {
    const char* name;
    std::vector<std::string> steps;  // shell commands; the service catches up between steps
  };
  const std::string r = shellQuoted(root), o = shellQuoted(outside.path());
  const Scenario scenarios[] = {
      {"swap in one batch", {"rm -rf " + r + "/swap1/site && mv " + r + "/swap1/build " + r + "/swap1/site"}},
      {"swap across batches", {"rm -rf " + r + "/swap2/site", "mv " + r + "/swap2/build " + r + "/swap2/site"}},
      {"removed, then returned with the same names",
       {"rm -rf " + r + "/back/site", "mv " + r + "/back/build " + r + "/back/site"}},
      {"moved away and replaced by a file, or by a folder",
       {"mv " + r + "/away/d " + o + "/d && echo f > " + r + "/away/d && mv " + r + "/away/e " + o +
        "/e && mkdir " + r + "/away/e && echo n > " + r + "/away/e/fresh.txt"}},
      {"a new object in a .git folder",
       {"mkdir -p " + r + "/repo/.git/objects/ab && echo o > " + r + "/repo/.git/objects/ab/cdef && echo x > " + r +
        "/repo/src/util.cpp"}},
      {"a file moved into the trash",
       {"mv " + r + "/trashme.txt " + r + "/home/.local/share/Trash/files/trashme.txt && echo i > " + r +
        "/home/.local/share/Trash/info/trashme.txt.trashinfo"}},
      {"a file written under a user-excluded path",
       {"mkdir -p " + r + "/private/deeper && echo p > " + r + "/private/deeper/new.txt && echo c > " + r +
        "/home/.cache/d.bin"}},
  };
  for (const auto& s : scenarios) {
    for (size_t k = 0; k < s.steps.size(); ++k) {
      // A sync between steps puts each step into a batch of its own. The steps of one command
      // joined by "&&" instead land in a single batch.
      if (k > 0) {
        ASSERT_TRUE(h->ask("sync"));
      }
      run(s.steps[k]);
    }
    EXPECT_TRUE(indexMatchesDisk(s.name));
  }
  // What the index holds, a search finds: the deploy's new file is there.
  auto found = h->ask("search new.css");
  ASSERT_TRUE(found);
  // A count of exactly 1 checks both that the new file was found and that it is not listed twice.
  EXPECT_EQ(std::count(found->begin(), found->end(), root + "/swap1/site/css/new.css"), 1);
  EXPECT_EQ(std::count(found->begin(), found->end(), root + "/back/site/css/new.css"), 1);
}

TEST_P(LiveScenarios, RandomStormEndsEqualToTheDisk) {
  START_OR_SKIP();
  // Creates, renames, deletes and folder swaps over a handful of recurring
  // names, in bursts that land in one batch or several.
  std::mt19937 rng(20240611);
  const char* names[] = {"a", "b", "c", "site", "build", "x.txt", "y.txt"};
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  // Folder components come from the first five names only, and file names from names[5] and
  // names[6]. Each path is 1 to 3 levels below "storm".
  auto somePath = [&](int depth) {
    std::string p = root + "/storm";
    for (int d = 0; d < depth; ++d) p += "/" + std::string(names[pick(5)]);
    return p;
  };
  run("mkdir -p " + shellQuoted(root + "/storm"));
  for (int round = 0; round < 12; ++round) {
    std::string burst;
    for (int k = 0; k < 25; ++k) {
      const std::string p = somePath(1 + static_cast<int>(pick(3)));
      const std::string q = somePath(1 + static_cast<int>(pick(3)));
      const std::string f = p + "/" + names[5 + pick(2)];
      // Commands that fail, such as moving a path that is missing, are silenced, and ";" lets the
      // rest of the burst go on.
      switch (pick(6)) {
        case 0: burst += "mkdir -p " + shellQuoted(p) + " && echo x > " + shellQuoted(f) + "; "; break;
        case 1: burst += "mv -T " + shellQuoted(p) + " " + shellQuoted(q) + " 2>/dev/null; "; break;
        case 2: burst += "rm -rf " + shellQuoted(p) + "; "; break;
        case 3:  // a swap: the folder's replacement takes its name at once
          burst += "mkdir -p " + shellQuoted(q + "/n") + " && echo y > " + shellQuoted(q + "/n/z.txt") + " && rm -rf " +
                   shellQuoted(p) + " && mv -T " + shellQuoted(q) + " " + shellQuoted(p) + " 2>/dev/null; ";
          break;
        case 4: burst += "rm -rf " + shellQuoted(p) + " && echo f > " + shellQuoted(p) + " 2>/dev/null; "; break;
        default: burst += "echo more >> " + shellQuoted(f) + " 2>/dev/null; "; break;
      }
    }
    // std::system is negative only when no shell could be run; the exit status of the burst itself
    // is ignored.
    if (std::system(("( " + burst + ") >/dev/null 2>&1").c_str()) < 0) ADD_FAILURE() << "no shell";
    // A sync only after rounds 2, 5, 8 and 11 lets up to three bursts pile up into the same
    // batches.
    if (round % 3 == 2) {
      ASSERT_TRUE(h->ask("sync"));
    }
  }
  EXPECT_TRUE(indexMatchesDisk("after the storm"));
}

// The parameter becomes the test's name suffix, for example
// "Backends/LiveScenarios.RandomStormEndsEqualToTheDisk/inotify".
INSTANTIATE_TEST_SUITE_P(Backends, LiveScenarios, ::testing::Values("inotify", "fanotify"),
                         [](const auto& info) { return std::string(info.param); });

// Twenty runs over a generated tree, each quitting after a random 0 to 59 ms, catch the service at
// different points of its first scan. Each must exit with status 0 and leave no sanitizer report
// on stderr.
TEST(LiveService, QuittingDuringTheFirstScanIsClean) {
  TempDir dir;
  gen::writeTree(dir / "tree", 20'000, 7);
  std::mt19937 rng(11);
  for (int k = 0; k < 20; ++k) {
    Harness h(dir / "tree", {"VNT_STREAM=inotify"});
    ASSERT_TRUE(h.running());
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 60));
    std::string errors;
    EXPECT_EQ(h.quit(&errors), 0) << "run " << k << ": " << errors;
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
  }
}

}  // namespace
