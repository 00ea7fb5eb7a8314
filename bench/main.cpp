#include <sys/wait.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "indexing/Exclusions.h"
#include "platform/FileOps.h"
#include "platform/Paths.h"

extern char** environ;

namespace bench {

namespace {
struct Entry {
  std::string usage;
  Command cmd;
};
std::map<std::string, Entry>& registry() {
  static std::map<std::string, Entry> r;
  return r;
}
}  // namespace

Register::Register(const char* name, const char* usage, Command cmd) {
  registry()[name] = {usage, std::move(cmd)};
}

std::optional<std::string> Args::get(const std::string& key) const {
  auto it = options.find(key);
  if (it == options.end()) return std::nullopt;
  return it->second;
}

int64_t Args::getInt(const std::string& key, int64_t fallback) const {
  auto v = get(key);
  if (!v) return fallback;
  char* end = nullptr;
  const long long x = std::strtoll(v->c_str(), &end, 10);
  return end && *end == 0 ? x : fallback;
}

std::optional<int64_t> entriesOption(const Args& args, int64_t minimum) {
  const int64_t n = args.getInt("entries", 1'000'000);
  if (n >= minimum) return n;
  std::fprintf(stderr, "--entries must be at least %lld\n", static_cast<long long>(minimum));
  return std::nullopt;
}

namespace {
// The scratch folders this process made; only the process that made them
// removes them (a forked child that exits leaves them to its parent).
std::vector<std::string> gScratch;
pid_t gScratchOwner = 0;

void removeScratch() {
  if (getpid() != gScratchOwner) return;
  for (const auto& dir : gScratch) platform::removeTree(dir);
}

std::string programDir() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  const std::string p(buf, static_cast<size_t>(n));
  return p.substr(0, p.rfind('/'));
}

std::string tempRoot() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? t : "/tmp";
}

// A new private folder below parent, removed when the program ends; empty
// when it cannot be made.
std::string makeScratch(const std::string& parent) {
  if (parent.empty()) return {};
  std::string dir = parent + "/vantrel-bench-XXXXXX";
  if (!mkdtemp(dir.data())) return {};
  if (gScratch.empty()) {
    gScratchOwner = getpid();
    std::atexit(removeScratch);
  }
  gScratch.push_back(dir);
  return dir;
}

[[noreturn]] void noScratch(const std::string& where) {
  std::fprintf(stderr, "cannot make a scratch folder in %s\n", where.c_str());
  std::exit(1);
}

// The same as scratchDir(), always in the temporary folder: for files that
// must stay out of a tree the user gave.
const std::string& tempScratchDir() {
  static const std::string dir = [] {
    std::string d = makeScratch(tempRoot());
    if (d.empty()) noScratch(tempRoot());
    return d;
  }();
  return dir;
}
}  // namespace

const std::string& scratchDir() {
  static const std::string dir = [] {
    std::string d = makeScratch(programDir());
    if (d.empty()) d = makeScratch(tempRoot());
    if (d.empty()) noScratch(tempRoot());
    return d;
  }();
  return dir;
}

double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
  if (rank == 0) rank = 1;
  return v[std::min(rank, v.size()) - 1];
}

double timeProcess(const std::vector<std::string>& argv, const std::string& stdoutPath) {
  std::vector<char*> cargv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  Stopwatch sw;
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, cargv[0], &fa, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double s = sw.seconds();
  if (!WIFEXITED(status)) return -1;
  // grep -c exits 1 when it counts nothing; that is still a finished run.
  if (WEXITSTATUS(status) > 1) return -1;
  return s;
}

std::optional<std::string> rootFolder(const Args& args, const char* usage) {
  const auto rootArg = args.get("root");
  if (!rootArg || rootArg->empty()) {
    std::fprintf(stderr, "usage: %s\n", usage);
    return std::nullopt;
  }
  char real[4096];
  if (!realpath(rootArg->c_str(), real)) {
    std::fprintf(stderr, "no such folder: %s\n", rootArg->c_str());
    return std::nullopt;
  }
  if (Scanner::excludedPath(real, platform::homeDir()))
    std::fprintf(stderr, "warning: %s lies in an excluded place; nothing below it is indexed\n", real);
  return std::string(real);
}

}  // namespace bench

int main(int argc, char** argv) {
  auto& reg = bench::registry();
  if (argc < 2 || reg.find(argv[1]) == reg.end()) {
    std::fprintf(stderr, "usage: vantrel-bench <command> [options]\n");
    for (const auto& [name, e] : reg) std::fprintf(stderr, "  %s %s\n", name.c_str(), e.usage.c_str());
    return 2;
  }
  bench::Args args;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--", 0) == 0 && a.size() > 2) {
      const auto eq = a.find('=');
      if (eq != std::string::npos) {
        args.options[a.substr(2, eq - 2)] = a.substr(eq + 1);
      } else if (i + 1 < argc) {
        args.options[a.substr(2)] = argv[++i];
      } else {
        args.options[a.substr(2)] = "";
      }
    } else {
      args.positional.push_back(a);
    }
  }
  // Unless the caller names them (a harness passes settings this way), the
  // settings, support folder and log of the engine are the run's own, away
  // from the user's: a measure neither reads the user's settings nor leaves
  // anything in the home folder. The temporary folder keeps them out of any
  // tree a measure scans.
  setenv("XDG_CONFIG_HOME", (bench::tempScratchDir() + "/config").c_str(), 0);
  setenv("XDG_DATA_HOME", (bench::tempScratchDir() + "/data").c_str(), 0);
  return reg[argv[1]].cmd(args);
}
