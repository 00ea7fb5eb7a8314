// vantrel-bench fileops: the file operations over many small files (batch
// rename, move, trash, each with its undo) and over one large file (copy
// beside cp -a, a move to another file system beside mv).
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "actions/FileActions.h"
#include "bench/bench.h"
#include "platform/FileOps.h"
#include "platform/Paths.h"

namespace {

using actions::FileActions;

// Writes the file in full 1 MiB blocks of a fixed byte pattern and cuts the last block to what is
// left, so 100 bytes is one write of 100. Any short write fails the whole call.
bool writeBytes(const std::string& path, int64_t bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::vector<char> block(1 << 20);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
  for (int64_t left = bytes; left > 0;) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(block.size())));
    if (write(fd, block.data(), n) != static_cast<ssize_t>(n)) {
      close(fd);
      return false;
    }
    left -= static_cast<int64_t>(n);
  }
  // The data is flushed to disk before any operation on the file is timed.
  fsync(fd);
  close(fd);
  return true;
}

// A path that cannot be stat'ed gives 0, which run takes as "no other file system".
dev_t deviceOf(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

// Times one call; fails the run when it did not complete every item.
template <class F>
double timed(const char* what, int64_t expect, F&& f) {
  // Returns the elapsed seconds, or -1 when fewer items than expected were done or any error was
  // reported. For example, 10,000 items in 0.5 s prints 20000 items/s.
  bench::Stopwatch sw;
  const FileActions::Result r = f();
  const double s = sw.seconds();
  if (r.done != expect || !r.errors.empty()) {
    std::fprintf(stderr, "%s: done %lld of %lld, %zu errors%s%s\n", what, static_cast<long long>(r.done),
                 static_cast<long long>(expect), r.errors.size(), r.errors.empty() ? "" : ", first: ",
                 r.errors.empty() ? "" : r.errors.front().c_str());
    return -1;
  }
  std::printf("%-16s %8.3f s  %10.0f items/s\n", what, s, static_cast<double>(expect) / s);
  return s;
}

// With nothing to undo, the empty result becomes a default Result, and timed then checks it
// against expect like any other.
double undone(FileActions& a, const char* what, int64_t expect) {
  return timed(what, expect, [&] { return a.undo().value_or(FileActions::Result{}); });
}

int run(const bench::Args& args) {
  const int64_t items = std::max<int64_t>(args.getInt("items", 10'000), 1);
  const int64_t mib = std::max<int64_t>(args.getInt("mib", 1024), 1);
  const std::string base = args.get("dir").value_or(bench::scratchDir());
  // mkdtemp fills in the XXXXXX inside the string, so work holds the real folder name afterwards.
  std::string work = base + "/vantrel-fileops-XXXXXX";
  if (!mkdtemp(work.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  // The default is /dev/shm. It is dropped when it cannot be stat'ed or sits on the same device as
  // work, and the cross-device moves are then skipped.
  std::string xdev = args.get("xdev").value_or("/dev/shm");
  if (deviceOf(xdev) == 0 || deviceOf(xdev) == deviceOf(work)) {
    std::fprintf(stderr, "--xdev %s is not another file system; the move between disks is left out\n", xdev.c_str());
    xdev.clear();
  }
  std::string far;
  if (!xdev.empty()) {
    far = xdev + "/vantrel-fileops-XXXXXX";
    if (!mkdtemp(far.data())) far.clear();
  }
  // Removes work and far on every return path from run; an empty path (far unused) is skipped.
  struct Cleanup {
    std::vector<std::string> paths;
    ~Cleanup() {
      for (const auto& p : paths)
        if (!p.empty()) platform::removeTree(p);
    }
  } cleanup{{work, far}};

  // The trash folder lies inside work, so trashed files stay in the scratch tree and go with it.
  FileActions actions(FileActions::Options{{}, work, work + "/home/Trash"});
  platform::makeDirs(work + "/src", 0755);
  platform::makeDirs(work + "/dst", 0755);
  std::vector<std::string> paths, renamed, moved;
  for (int64_t i = 0; i < items; ++i) {
    const std::string name = "file-" + std::to_string(i) + ".txt";
    paths.push_back(work + "/src/" + name);
    renamed.push_back(work + "/src/r_" + name);
    moved.push_back(work + "/dst/" + name);
    if (!writeBytes(paths.back(), 100)) {
      std::perror("write");
      return 1;
    }
  }

  FileActions::Run run;
  double undoS = 0;
  // Each operation is undone before the next starts, so rename, move and trash all act on the same
  // original src paths.
  const double renameS =
      timed("batch rename", items, [&] { return actions.batchRename(paths, FileActions::Add{"r_", true}, run).result; });
  undoS += undone(actions, "undo rename", items);
  const double moveS = timed("move", items, [&] { return actions.move(paths, work + "/dst", run); });
  undoS += undone(actions, "undo move", items);
  const double trashS = timed("trash", items, [&] { return actions.trash(paths, run); });
  undoS += undone(actions, "undo trash", items);
  if (renameS < 0 || moveS < 0 || trashS < 0 || undoS < 0) return 1;

  // One large file: ours and the peer's, alternately, the best of two each.
  const std::string big = work + "/big.bin";
  // Both forms give the same size: 1024 MiB is 1,073,741,824 bytes.
  const double bytes = static_cast<double>(mib) * 1024 * 1024;
  if (!writeBytes(big, mib << 20)) {
    std::perror("write");
    return 1;
  }
  platform::makeDirs(work + "/copies", 0755);
  // 1e9 stands for "not measured": rate turns it into 0, and only the best of the two rounds is
  // kept.
  double copyS = 1e9, cpS = 1e9, xdevS = 1e9, mvS = 1e9;
  for (int round = 0; round < 2; ++round) {
    const double c = timed("copy", 1, [&] { return actions.copy({big}, work + "/copies", run); });
    if (c < 0) return 1;
    copyS = std::min(copyS, c);
    // The earlier copy is removed so that cp -a writes a new target rather than overwriting one.
    platform::removeTree(work + "/copies/big.bin");
    bench::Stopwatch sw;
    if (bench::timeProcess({"cp", "-a", big, work + "/copies/big.bin"}) < 0) return 1;
    cpS = std::min(cpS, sw.seconds());
    platform::removeTree(work + "/copies/big.bin");
    if (far.empty()) continue;
    const double x = timed("move to xdev", 1, [&] { return actions.move({big}, far, run); });
    if (x < 0) return 1;
    xdevS = std::min(xdevS, x);
    // The file is moved back so that mv, and the next round, start from the same place.
    if (platform::moveItem(far + "/big.bin", big, {}).err != 0) return 1;
    bench::Stopwatch sw2;
    if (bench::timeProcess({"mv", big, far + "/big.bin"}) < 0) return 1;
    mvS = std::min(mvS, sw2.seconds());
    if (platform::moveItem(far + "/big.bin", big, {}).err != 0) return 1;
  }
  const double mibCount = bytes / (1024 * 1024);
  const auto rate = [&](double s) { return s > 0 && s < 1e9 ? mibCount / s : 0.0; };
  std::printf("copy %.0f MiB: ours %.3f s, cp -a %.3f s; to %s: ours %.3f s, mv %.3f s\n", mibCount, copyS, cpS,
              xdev.empty() ? "-" : xdev.c_str(), far.empty() ? 0.0 : xdevS, far.empty() ? 0.0 : mvS);
  // The undo rate counts three undos of items each, all divided by their summed time.
  std::printf(
      "items=%lld rename_per_s=%.0f move_per_s=%.0f trash_per_s=%.0f undo_per_s=%.0f copy_mib_s=%.0f cp_mib_s=%.0f "
      "copy_time_vs_cp=%.2f xdev_mib_s=%.0f mv_mib_s=%.0f xdev_time_vs_mv=%.2f\n",
      static_cast<long long>(items), static_cast<double>(items) / renameS, static_cast<double>(items) / moveS,
      static_cast<double>(items) / trashS, 3.0 * static_cast<double>(items) / undoS, rate(copyS), rate(cpS),
      copyS / cpS, rate(xdevS), rate(mvS), far.empty() ? 0.0 : xdevS / mvS);
  return 0;
}

// Registers the subcommand under "fileops" with its usage line.
bench::Register reg("fileops", "--items N [--xdev DIR] [--mib N] [--dir DIR]", run);

}  // namespace
