#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/Defaults.h"
#include "platform/Diary.h"
#include "platform/MountWatch.h"
#include "platform/PathProbe.h"
#include "platform/Paths.h"
#include "platform/Queues.h"
#include "platform/Text.h"
#include "support/TempDir.h"

TEST(Text, RepairAndLowercase) {
  EXPECT_EQ(platform::repairUtf8("plain"), "plain");
  EXPECT_EQ(platform::repairUtf8("ёж"), "ёж");
  EXPECT_EQ(platform::repairUtf8("a\xFF" "b"), "a\uFFFDb");
  EXPECT_EQ(platform::repairUtf8("\xD0"), "\uFFFD");
  EXPECT_EQ(platform::repairUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
  EXPECT_FALSE(platform::isValidUtf8("\xC0\xAF"));
  EXPECT_TRUE(platform::isValidUtf8("ΑΒΓ"));
  EXPECT_EQ(platform::lowercaseFull("ΑΒΓ ÉTÉ ЁЛКА"), "αβγ été ёлка");
  EXPECT_EQ(platform::lowercaseFull("\u212A"), "k");
}

TEST(Paths, SupportFolderIsPrivate) {
  TempDir dir;
  const char* saved = getenv("XDG_DATA_HOME");
  const std::string before = saved ? saved : "";
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  const std::string support = platform::supportDir();
  if (saved)
    setenv("XDG_DATA_HOME", before.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(support, dir / "data/vantrel");
  struct stat st{};
  ASSERT_EQ(stat(support.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A folder left with a wider mode is made private again.
  chmod(support.c_str(), 0755);
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  platform::supportDir();
  if (saved)
    setenv("XDG_DATA_HOME", before.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  ASSERT_EQ(stat(support.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Defaults, TypedValuesPersistAndWrongTypesReadAsAbsent) {
  TempDir dir;
  const std::string file = dir / "cfg/settings.json";
  {
    platform::Defaults d(file);
    EXPECT_FALSE(d.boolValue("x"));
    d.set("flag", true);
    d.set("limit", 500);
    d.set("ratio", 0.5);
    d.set("name", "поиск");
    d.set("list", nlohmann::json::array({"a", "b"}));
    d.set("dict", nlohmann::json{{"k", 1}});
    d.setData("blob", {0, 1, 2, 250, 255});
  }
  struct stat st{};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  platform::Defaults d(file);
  EXPECT_EQ(d.boolValue("flag"), true);
  EXPECT_EQ(d.integer("limit"), 500);
  EXPECT_EQ(d.doubleValue("limit"), 500.0);
  EXPECT_EQ(d.doubleValue("ratio"), 0.5);
  EXPECT_EQ(d.string("name"), "поиск");
  EXPECT_EQ(d.array("list")->size(), 2u);
  EXPECT_EQ((*d.dictionary("dict"))["k"], 1);
  EXPECT_EQ(d.data("blob"), (std::vector<uint8_t>{0, 1, 2, 250, 255}));
  // Wrong types read as absent.
  EXPECT_FALSE(d.integer("name"));
  EXPECT_FALSE(d.boolValue("limit"));
  EXPECT_FALSE(d.integer("ratio"));
  EXPECT_FALSE(d.string("flag"));
  EXPECT_FALSE(d.array("dict"));
  EXPECT_FALSE(d.data("name"));  // not Base64
  d.remove("flag");
  EXPECT_FALSE(d.contains("flag"));

  // A damaged file reads as empty and is kept aside, not overwritten.
  TempDir other;
  other.write("settings.json", "{not json");
  platform::Defaults broken(other / "settings.json");
  EXPECT_FALSE(broken.contains("anything"));
  broken.set("a", 1);
  EXPECT_EQ(readFile(other / "settings.json.unreadable"), "{not json");
}

TEST(Defaults, ConcurrentWritersKeepTheFileValid) {
  TempDir dir;
  platform::Defaults d(dir / "settings.json");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < 25; ++k) d.set("key" + std::to_string(t), k);
    });
  for (auto& th : threads) th.join();
  ASSERT_TRUE(d.flush());
  platform::Defaults again(dir / "settings.json");
  for (int t = 0; t < 4; ++t) EXPECT_EQ(again.integer("key" + std::to_string(t)), 24);
}

TEST(Defaults, ChangesAreSeenAtOnceAndWrittenInFewWrites) {
  TempDir dir;
  const std::string file = dir / "settings.json";
  platform::Defaults d(file);
  for (int k = 0; k < 100; ++k) {
    d.set("k" + std::to_string(k), k);
    ASSERT_EQ(d.integer("k" + std::to_string(k)), k);  // no wait for the disk
  }
  // The background writer gets there on its own...
  const auto readsAll = [&] {
    platform::Defaults fresh(file);
    return fresh.integer("k99") == 99;
  };
  for (int tries = 0; tries < 1000 && !readsAll(); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(readsAll());
  // ...in a handful of writes for a hundred changes.
  EXPECT_TRUE(d.flush());
  EXPECT_GE(d.writeCount(), 1u);
  EXPECT_LE(d.writeCount(), 5u);
  EXPECT_FALSE(d.writeError());
  platform::Defaults fresh(file);
  for (int k = 0; k < 100; ++k) EXPECT_EQ(fresh.integer("k" + std::to_string(k)), k);
  // A store that goes away saves what is still pending.
  {
    platform::Defaults last(file);
    last.set("late", "yes");
  }
  EXPECT_EQ(platform::Defaults(file).string("late"), "yes");
}

TEST(Defaults, FailedWriteIsReportedLoggedAndRetried) {
  TempDir dir;
  Diary::setPathForTesting(dir / "app.log");
  dir.write("blocked", "a file where the settings folder should be");
  const std::string file = dir / "blocked/settings.json";
  platform::Defaults d(file);
  d.set("a", 1);
  EXPECT_EQ(d.integer("a"), 1);  // the change holds for the run
  EXPECT_FALSE(d.flush());
  ASSERT_TRUE(d.writeError());
  EXPECT_NE(d.writeError()->find("папка недоступна"), std::string::npos);
  EXPECT_NE(readFile(dir / "app.log").find("настройки не сохранились: папка недоступна: " + file), std::string::npos);

  // A full disk, through the seam: reported with its own reason.
  d.writeHookForTesting = [](const std::string&) { return ENOSPC; };
  d.set("b", 2);
  EXPECT_FALSE(d.flush());
  EXPECT_NE(d.writeError()->find("на диске нет места"), std::string::npos);

  // Once the folder can be written, the next change saves everything.
  d.writeHookForTesting = nullptr;
  unlink((dir / "blocked").c_str());
  dir.mkdir("blocked");
  d.set("c", 3);
  EXPECT_TRUE(d.flush());
  EXPECT_FALSE(d.writeError());
  platform::Defaults again(file);
  EXPECT_EQ(again.integer("a"), 1);
  EXPECT_EQ(again.integer("b"), 2);
  EXPECT_EQ(again.integer("c"), 3);
}

TEST(Defaults, StringsThatAreNotUtf8RoundTrip) {
  TempDir dir;
  const std::string file = dir / "settings.json";
  const std::string odd = "/home/u/\xFF\xFE.txt";
  const std::string marked = "\xEF\xB7\x90looks encoded";  // valid text that starts with the mark
  {
    platform::Defaults d(file);
    d.set("recentOpened", nlohmann::json::array({odd, "/home/u/plain.txt", marked}));
    d.set("openedPaths", nlohmann::json{{odd, 3}, {"/home/u/plain.txt", 1}});
    d.set("lastSearch", odd);
  }
  const std::string text = readFile(file);
  EXPECT_TRUE(nlohmann::json::accept(text));
  EXPECT_NE(text.find("\"/home/u/plain.txt\""), std::string::npos);  // valid text stays plain
  EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos);          // never U+FFFD

  platform::Defaults d(file);
  const auto recent = d.array("recentOpened");
  ASSERT_TRUE(recent);
  EXPECT_EQ(*recent, nlohmann::json::array({odd, "/home/u/plain.txt", marked}));
  EXPECT_EQ(d.dictionary("openedPaths")->at(odd), 3);
  EXPECT_EQ(d.string("lastSearch"), odd);
}

// Whatever lies at the settings path, the store starts on defaults, tells
// the user once, and the user's bytes are still on disk after a change and
// a flush: in place when the file could not be read, in a kept copy when it
// read but held no settings.
TEST(Defaults, HostileFilesStartOnDefaultsAndKeepTheUsersBytes) {
  const std::string rules = "{\"userExcludedNames\": [\"секрет\"]}";
  const struct {
    const char* name;
    std::string bytes;
    bool fifo = false;
    bool noPermission = false;
    bool keptAside = false;
    const char* reason = "";
  } rows[] = {
      {"mode 000", rules, false, true, false, "нет прав на чтение"},
      {"FIFO", "", true, false, false, "не обычный файл"},
      {"deep nesting", "{\"userExcludedNames\": " + std::string(60000, '[') + std::string(60000, ']') + "}", false,
       false, true, "повреждён"},
      {"not UTF-8", "{\"userExcludedNames\": [\"\xFF\"]}", false, false, true, "повреждён"},
      {"huge", "{\"pad\": \"" + std::string(platform::Defaults::maxFileBytes, 'x') + "\"}", false, false, true,
       "слишком велик"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    Diary::setPathForTesting(dir / "app.log");
    const std::string file = dir / "settings.json";
    if (row.fifo)
      ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    else
      dir.write("settings.json", row.bytes);
    platform::Defaults d(file);
    if (row.noPermission) {
      chmod(file.c_str(), 0);
      // Root reads a file of mode 000 all the same.
      if (geteuid() == 0) d.readErrorForTesting = EACCES;
    }
    // Loaded beside the test: a store that waits on a pipe fails the test
    // instead of hanging it.
    auto loaded = std::async(std::launch::async, [&] { return d.contains("userExcludedNames"); });
    if (loaded.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      close(open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));  // lets the reader go
      loaded.wait();
      ADD_FAILURE() << "the load waited on the file";
      continue;
    }
    EXPECT_FALSE(loaded.get());
    const auto notice = d.loadNotice();
    EXPECT_TRUE(notice && notice->find(row.reason) != std::string::npos) << notice.value_or("(none)");
    EXPECT_NE(readFile(dir / "app.log").find("настройки не прочитаны"), std::string::npos);

    d.set("themeMode", 2);
    d.flush();
    const std::string kept = row.keptAside ? file + ".unreadable" : file;
    struct stat st {};
    ASSERT_EQ(lstat(kept.c_str(), &st), 0);
    if (row.fifo) {
      EXPECT_TRUE(S_ISFIFO(st.st_mode));
    } else {
      chmod(kept.c_str(), 0600);
      EXPECT_TRUE(readFile(kept) == row.bytes);
    }
    // A copy was kept: the settings start afresh in the file's place.
    if (row.keptAside) EXPECT_EQ(platform::Defaults(file).integer("themeMode"), 2);
  }
}

// A file that could not be read is never written while it stays so: this
// run's changes live in memory, the log says it once, and once the file
// reads again it holds the settings and takes changes again.
TEST(Defaults, UnreadableFileIsLeftAloneUntilItReadsAgain) {
  TempDir dir;
  Diary::setPathForTesting(dir / "app.log");
  const std::string rules = "{\"userExcludedNames\": [\"секрет\"]}";
  dir.write("settings.json", rules);
  const std::string file = dir / "settings.json";
  platform::Defaults d(file);
  d.readErrorForTesting = EIO;
  d.set("themeMode", 2);
  EXPECT_EQ(d.integer("themeMode"), 2);
  EXPECT_FALSE(d.flush());
  ASSERT_TRUE(d.writeError());
  d.reload();  // still unreadable
  EXPECT_EQ(d.integer("themeMode"), 2);
  EXPECT_FALSE(d.flush());
  EXPECT_EQ(readFile(file), rules);
  const std::string log = readFile(dir / "app.log");
  EXPECT_NE(log.find("настройки не прочитаны (ошибка ввода-вывода)"), std::string::npos);
  EXPECT_EQ(log.find("настройки не прочитаны"), log.rfind("настройки не прочитаны"));

  d.readErrorForTesting = 0;
  d.reload();
  EXPECT_FALSE(d.loadNotice());
  EXPECT_FALSE(d.writeError());
  EXPECT_TRUE(d.array("userExcludedNames"));
  EXPECT_FALSE(d.contains("themeMode"));
  d.set("hideOnBlur", true);
  EXPECT_TRUE(d.flush());
  platform::Defaults again(file);
  EXPECT_TRUE(again.array("userExcludedNames"));
  EXPECT_EQ(again.boolValue("hideOnBlur"), true);
}

// Each damaged file read is kept under a name of its own.
TEST(Defaults, EveryUnreadableCopyIsKept) {
  TempDir dir;
  Diary::setPathForTesting(dir / "app.log");
  const std::string file = dir / "settings.json";
  const std::string names[] = {"settings.json.unreadable", "settings.json.unreadable-2", "settings.json.unreadable-3"};
  for (int k = 0; k < 3; ++k) {
    dir.write("settings.json", "{damaged " + std::to_string(k));
    platform::Defaults d(file);
    const auto notice = d.loadNotice();
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->find("«" + names[k] + "»"), std::string::npos) << *notice;
    d.set("round", k);
  }
  for (int k = 0; k < 3; ++k) EXPECT_EQ(readFile(dir / names[k]), "{damaged " + std::to_string(k));
  EXPECT_EQ(platform::Defaults(file).integer("round"), 2);
}

// A settings file reached through a symbolic link stays a link; the file it
// points to gets the changes.
TEST(Defaults, LinkedFileIsWrittenThrough) {
  TempDir dir;
  dir.write("dotfiles/settings.json", "{\"themeMode\": 2}");
  dir.mkdir("cfg");
  const std::string link = dir / "cfg/settings.json";
  ASSERT_EQ(symlink("../dotfiles/settings.json", link.c_str()), 0);
  {
    platform::Defaults d(link);
    d.set("hideOnBlur", true);
    ASSERT_TRUE(d.flush());
  }
  struct stat st {};
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  platform::Defaults target(dir / "dotfiles/settings.json");
  EXPECT_EQ(target.integer("themeMode"), 2);
  EXPECT_EQ(target.boolValue("hideOnBlur"), true);
}

// Setting the value already stored writes nothing, also when it reads back
// from the file (where a whole number comes back unsigned); a fraction in
// place of a whole number is a change.
TEST(Defaults, EqualValueWritesNothing) {
  TempDir dir;
  const std::string file = dir / "settings.json";
  const nlohmann::json lists = {{"/mnt/nas", {"/mnt/nas/a"}}};
  {
    platform::Defaults d(file);
    d.set("recentQueries", nlohmann::json::array({"отчёт", "plan"}));
    d.set("resultLimit", 500);
    d.set("networkIndexPaths", lists);
  }
  platform::Defaults d(file);
  d.set("recentQueries", nlohmann::json::array({"отчёт", "plan"}));
  d.set("resultLimit", int64_t{500});
  d.set("networkIndexPaths", lists);
  EXPECT_TRUE(d.flush());
  EXPECT_EQ(d.writeCount(), 0u);
  d.set("resultLimit", 500.0);
  EXPECT_TRUE(d.flush());
  EXPECT_EQ(d.writeCount(), 1u);
  EXPECT_FALSE(platform::Defaults(file).integer("resultLimit"));
}

TEST(Queues, SerialQueueRunsInOrderAndSyncWorksFromInside) {
  platform::SerialQueue q("vantrel.test");
  std::vector<int> order;
  for (int k = 0; k < 100; ++k) q.async([&, k] { order.push_back(k); });
  bool inside = false;
  q.sync([&] {
    inside = q.isCurrent();
    q.sync([&] { order.push_back(100); });  // nested sync runs inline
  });
  EXPECT_TRUE(inside);
  EXPECT_FALSE(q.isCurrent());
  ASSERT_EQ(order.size(), 101u);
  for (int k = 0; k <= 100; ++k) EXPECT_EQ(order[k], k);
}

TEST(Queues, ParallelForCoversEveryIndexAndNests) {
  std::vector<std::atomic<int>> hits(1000);
  platform::parallelFor(hits.size(), [&](size_t i) {
    hits[i]++;
    platform::parallelFor(3, [](size_t) {});
  });
  for (auto& h : hits) EXPECT_EQ(h.load(), 1);
  EXPECT_GE(platform::activeProcessorCount(), 1);
}

TEST(Queues, MainLoopDeliversRunOnMain) {
  platform::MainLoop loop;
  std::thread::id mainId = std::this_thread::get_id(), ran;
  platform::SerialQueue q("vantrel.test2");
  bool done = false;
  q.async([&] { platform::runOnMain([&] { ran = std::this_thread::get_id(); done = true; }); });
  EXPECT_TRUE(loop.runUntil([&] { return done; }, 5));
  EXPECT_EQ(ran, mainId);
}

TEST(Queues, AConditionMayRunTheLoopItselfUpToTheDeadline) {
  // A condition that waits for an answer on the main thread runs the loop
  // itself, its last look at the deadline too.
  platform::MainLoop loop;
  int looks = 0;
  EXPECT_FALSE(loop.runUntil([&] {
    ++looks;
    loop.runFor(0.001);
    return false;
  }, 0.05));
  EXPECT_GT(looks, 1);
}

namespace {
platform::MountWatch* gSelfDroppingWatch = nullptr;
std::atomic<int> gMountChanges{0};

// Runs in a forked child with a mount namespace of its own: 0 when the watch
// dropped from its own callback is never called again, 1 when it is, 2 when
// the child cannot mount (no privilege), 3 when no change arrives.
int selfDroppingWatchChild(const std::string& dir) {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 2;
  gSelfDroppingWatch = new platform::MountWatch([] {
    ++gMountChanges;
    delete gSelfDroppingWatch;
  });
  if (mount("vantrel-test", dir.c_str(), "tmpfs", 0, nullptr) != 0) return 2;
  for (int i = 0; i < 1000 && gMountChanges == 0; ++i) usleep(10'000);
  if (gMountChanges == 0) return 3;
  umount(dir.c_str());
  mount("vantrel-test", dir.c_str(), "tmpfs", 0, nullptr);
  usleep(300'000);
  return gMountChanges == 1 ? 0 : 1;
}
}  // namespace

TEST(MountWatch, DroppedFromItsOwnCallbackItStaysQuiet) {
  TempDir t;
  t.mkdir("m");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(selfDroppingWatchChild(t / "m"));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Queues, RunWithTimeoutLeavesAHangingJobBehind) {
  auto release = std::make_shared<std::promise<void>>();
  auto released = release->get_future().share();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  EXPECT_FALSE(platform::runWithTimeout(0.2, [released, finished] {
    released.wait();
    *finished = true;
  }));
  EXPECT_FALSE(*finished);
  release->set_value();
  for (int k = 0; k < 500 && !*finished; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(*finished);
  int value = 0;
  EXPECT_TRUE(platform::runWithTimeout(30, [&value] { value = 7; }));
  EXPECT_EQ(value, 7);
}

// A network mount whose look hangs costs one bounded wait: later looks at
// it answer nothing at once, local paths keep their answers, and once the
// look comes back the mount is looked at again.
TEST(PathProbe, AHungMountAnswersAtOnceUntilItComesBack) {
  TempDir dir;
  dir.write("file", "x");
  auto release = std::make_shared<std::promise<void>>();
  auto released = release->get_future().share();
  auto looks = std::make_shared<std::atomic<int>>(0);
  platform::PathProbe::Seams seams;
  seams.networkMountOf = [](const std::string& p) -> std::optional<std::string> {
    return p.rfind("/share/", 0) == 0 ? std::optional<std::string>("/share") : std::nullopt;
  };
  seams.beforeLook = [looks, released](const std::string& p) {
    if (p.rfind("/share/", 0) != 0) return;
    ++*looks;
    released.wait();
  };
  platform::PathProbe::setSeamsForTesting(seams);

  const std::vector<std::string> paths{dir / "file", "/share/a", dir / "missing", "/share/b"};
  for (int round = 0; round < 2; ++round) {
    const auto found = platform::PathProbe::statAll(paths, 0.1, true);
    EXPECT_TRUE(found[0] && S_ISREG(found[0]->st_mode));
    EXPECT_FALSE(found[1] || found[2] || found[3]);
    EXPECT_EQ(*looks, 1);
  }
  release->set_value();
  for (int k = 0; k < 500 && platform::PathProbe::stat("/share/a", 0.1) == std::nullopt && *looks < 2; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(*looks, 2);
  platform::PathProbe::setSeamsForTesting({});
}
