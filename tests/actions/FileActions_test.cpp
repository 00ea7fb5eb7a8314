/*
 * Exercises FileActions end to end on real files in a temporary folder. It covers rename and batch
 * rename, moves within and across devices, copy, duplicate, trash, compress and colour tags,
 * together with their error lines. It also covers cancellation through Run, the undo stack, and
 * the quit path that cancels running batches and waits for them. Fixture keeps staging and the
 * trash inside the temporary folder. zipEntries reads archives back, writeScript writes the shell
 * scripts given to compress as its zip program, and waitFor polls for conditions set on other
 * threads.
 */
#include "actions/FileActions.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "index/TagIndex.h"
#include "platform/FileOps.h"
#include "support/FsHelpers.h"
#include "support/TempDir.h"

using actions::FileActions;
using Result = FileActions::Result;
using Strings = std::vector<std::string>;

namespace {

// A name counts as present when probeName returns 0; used to check that undo and compress left
// nothing behind.
bool exists(const std::string& p) { return platform::probeName(p) == 0; }

// A FileActions whose trash and staging stay inside the test's folder.
struct Fixture {
  TempDir t;
  // Declared after t, so t already exists when the initializer below creates the staging folder in
  // it; swapping the two members would break that.
  FileActions actions;
  // Options takes the zip program path, the staging folder and the trash folder, in that order.
  explicit Fixture(std::string zip = {})
      : actions(FileActions::Options{std::move(zip), mkdirIn(t, "staging"), t / "home/Trash"}) {}
  // Static so it can run inside the member initializer, before actions is built.
  static std::string mkdirIn(const TempDir& t, const std::string& rel) {
    t.mkdir(rel);
    return t / rel;
  }
  std::string operator/(const std::string& rel) const { return t / rel; }
};

// Names and link types of a zip archive, read from its central directory.
std::map<std::string, unsigned> zipEntries(const std::string& path) {
  const std::string z = readFile(path);
  std::map<std::string, unsigned> out;
  // Searches backward for the end-of-central-directory signature and requires its 22 fixed bytes
  // to be present; a truncated file gives an empty map.
  const size_t eocd = z.rfind(std::string("PK\x05\x06", 4));
  if (eocd == std::string::npos || eocd + 22 > z.size()) return out;
  // Each byte goes through uint8_t first, so a char with the top bit set does not sign-extend into
  // the result.
  auto u16 = [&](size_t at) { return unsigned(uint8_t(z[at])) | unsigned(uint8_t(z[at + 1])) << 8; };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  // The end record stores the central directory's offset at byte 16 and its entry count at byte
  // 10.
  size_t at = u32(eocd + 16);
  // The loop also stops if a 46-byte record header would run past the data.
  for (unsigned i = 0, n = u16(eocd + 10); i < n && at + 46 <= z.size(); ++i) {
    const unsigned nameLen = u16(at + 28), extra = u16(at + 30), comment = u16(at + 32);
    // The upper 16 bits of the external attributes hold the unix mode, so callers can test S_ISLNK
    // or compare against S_IFREG | 0644.
    out[z.substr(at + 46, nameLen)] = u32(at + 38) >> 16;  // the unix mode
    // A record is 46 fixed bytes plus its name, extra field and comment.
    at += 46 + nameLen + extra + comment;
  }
  return out;
}

// The stream is a temporary that closes at the end of its statement, so the file is complete
// before chmod makes it executable.
void writeScript(const std::string& path, const std::string& body) {
  { std::ofstream(path) << "#!/bin/sh\n" << body << "\n"; }
  chmod(path.c_str(), 0755);
}

// Polls every 5 ms and returns false once the deadline passes with pred still false.
template <class F>
bool waitFor(F&& pred, double seconds = 60) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace

TEST(FileActions, RenameEdgeCasesAndUndo) {
  Fixture f;
  f.t.write("image.jpg", "i");
  f.t.write("other.txt", "o");
  f.t.write("x", "x");
  // Renaming a file to its current name does nothing: nothing is done, no error is reported and no
  // undo group is recorded.
  FileActions::Renamed r = f.actions.rename({f / "image.jpg"}, {"image.jpg"});
  EXPECT_EQ(r.result.done, 0);
  EXPECT_TRUE(r.result.errors.empty());
  EXPECT_FALSE(f.actions.canUndo());

  // Six pairs, each refused before anything moves: a name that is already taken, a blank name,
  // "..", a slash, an embedded NUL and 256 bytes. The error lines come in input order.
  r = f.actions.rename({f / "image.jpg", f / "other.txt", f / "x", f / "x", f / "x", f / "x"},
                       {"other.txt", "  ", "..", "a/b", std::string("n\0l", 3), std::string(256, 'y')});
  EXPECT_EQ(r.result.done, 0);
  EXPECT_EQ(r.result.errors, (Strings{"other.txt: такое имя уже занято", "other.txt: пустое имя",
                                      "x: недопустимое имя", "x: имя не может содержать «/»", "x: недопустимое имя",
                                      "x: слишком длинное имя"}));

  // More paths than names: only the paired ones.
  r = f.actions.rename({f / "image.jpg", f / "other.txt"}, {"photo.jpg"});
  // Only the first path has a name, so other.txt is left alone; changedPaths holds the old path
  // and then the new one.
  EXPECT_EQ(r.result.done, 1);
  EXPECT_EQ(r.result.changedPaths, (Strings{f / "image.jpg", f / "photo.jpg"}));
  EXPECT_EQ(f.actions.lastActionTitle(), "Переименование");
  EXPECT_EQ(readFile(f / "photo.jpg"), "i");
  EXPECT_TRUE(exists(f / "other.txt"));

  // undo returns the result of the reversal, or nothing once the stack is empty; lastActionTitle
  // still names the rename afterwards.
  const auto undone = f.actions.undo();
  ASSERT_TRUE(undone);
  EXPECT_EQ(undone->done, 1);
  EXPECT_EQ(readFile(f / "image.jpg"), "i");
  EXPECT_FALSE(exists(f / "photo.jpg"));
  EXPECT_EQ(f.actions.lastActionTitle(), "Переименование");
  EXPECT_FALSE(f.actions.undo());

  // Names that cycle: a swap through one call is refused and loses nothing;
  // a rotation through a free name works and comes back exactly.
  f.t.write("a", "A");
  f.t.write("b", "B");
  // Each target name exists when it is checked, so both renames are refused and no file changes.
  r = f.actions.rename({f / "a", f / "b"}, {"b", "a"});
  EXPECT_EQ(r.result.errors, (Strings{"b: такое имя уже занято", "a: такое имя уже занято"}));
  // c does not exist. a goes to c, b goes to the freed a, then the file now at c goes to the freed
  // b, leaving a with B and b with A. Undo walks this back, and c is gone again.
  r = f.actions.rename({f / "a", f / "b", f / "c"}, {"c", "a", "b"});
  EXPECT_EQ(r.result.done, 3);
  EXPECT_EQ(readFile(f / "a") + readFile(f / "b"), "BA");
  ASSERT_TRUE(f.actions.undo());
  EXPECT_EQ(readFile(f / "a") + readFile(f / "b"), "AB");
  EXPECT_FALSE(exists(f / "c"));
}

TEST(FileActions, BatchRenameTableThenUndoRestoresEveryName) {
  struct Case {
    const char* title;
    Strings files;  // relative paths
    FileActions::RenameMode mode;
    Strings after;  // relative paths afterwards
    Strings errors;
  };
  // Each case runs in a fresh Fixture. Every file holds its own relative path as content, so
  // reading a new name shows which file landed there.
  const Case cases[] = {
      {"numbering keeps each extension", {"x.jpg", "y.png", "z"}, FileActions::Number{"Файл ", 1},
       {"Файл 01.jpg", "Файл 02.png", "Файл 03"}, {}},
      {"numbering from 99", {"x.jpg", "y.png", "z"}, FileActions::Number{"", 99}, {"99.jpg", "100.png", "101"}, {}},
      {"numbering beyond the 64-bit limit", {"a", "b"}, FileActions::Number{"n", INT64_MAX},
       {"n9223372036854775807", "n9223372036854775808"}, {}},
      {"replace is literal and keeps case", {"IMG_1.jpg", "img_2.jpg"}, FileActions::Replace{"img", "pic"},
       {"IMG_1.jpg", "pic_2.jpg"}, {}},
      {"replace removing the whole base", {"IMG.jpg"}, FileActions::Replace{"IMG", ""}, {".jpg"}, {}},
      {"empty search text", {"a.txt"}, FileActions::Replace{"", "x"}, {"a.txt"}, {}},
      {"added before", {"a.txt", "b.txt"}, FileActions::Add{"2024_", true}, {"2024_a.txt", "2024_b.txt"}, {}},
      {"an unchanged name is not remembered", {"d1/a.txt", "d2/b.txt"}, FileActions::Replace{"b", "a"},
       {"d1/a.txt", "d2/a.txt"}, {}},
      {"repeated within one call", {"d1/a.txt", "d2/A.txt"}, FileActions::Add{"x", true}, {"d1/xa.txt", "d2/A.txt"},
       {"A.txt: имя «xA.txt» повторится"}},
      {"taken name", {"a.txt", "xa.txt"}, FileActions::Add{"x", true}, {"a.txt", "xxa.txt"},
       {"a.txt: такое имя уже занято"}},
      {"slash", {"a"}, FileActions::Add{"/", true}, {"a"}, {"a: имя не может содержать «/»"}},
      {"NUL", {"a"}, FileActions::Add{std::string("\0", 1), false}, {"a"}, {"a: недопустимое имя"}},
      {"256 bytes", {"a"}, FileActions::Add{std::string(255, 'y'), false}, {"a"}, {"a: слишком длинное имя"}},
      {"non-UTF-8 bytes kept", {"\xFF\xFE.bin"}, FileActions::Add{"№", true}, {"№\xFF\xFE.bin"}, {}},
  };
  // Numbers get at least two digits (01, 02, 03) and widen as needed (99, 100, 101). At INT64_MAX
  // the second name is one above it, so the counter does not wrap.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    Fixture f;
    Strings paths;
    for (const auto& rel : c.files) {
      f.t.write(rel, rel);
      paths.push_back(f / rel);
    }
    FileActions::Run run;
    // Replace matches case exactly, so IMG_1 keeps its name. In the repeat case, xa.txt and xA.txt
    // in different folders still count as one name repeated. In the taken case, a.txt is refused
    // because xa.txt still exists when it is checked, even though xa.txt itself is renamed
    // afterwards.
    const auto r = f.actions.batchRename(paths, c.mode, run);
    EXPECT_EQ(r.result.errors, c.errors);
    // after lists paths in the same order as files, so after[i] must hold the content of files[i].
    for (size_t i = 0; i < c.after.size(); ++i) EXPECT_EQ(readFile(f / c.after[i]), c.files[i]) << c.after[i];
    // An undo group exists only when at least one name changed; the unchanged d1/a.txt is not part
    // of it.
    EXPECT_EQ(f.actions.canUndo(), r.result.done > 0);
    if (r.result.done > 0) {
      EXPECT_EQ(f.actions.lastActionTitle(), "Переименование нескольких файлов");
    }
    // Undo runs even when nothing was done, and every original name must be back afterwards.
    f.actions.undo();
    for (const auto& rel : c.files) EXPECT_EQ(readFile(f / rel), rel);
  }
}

TEST(FileActions, MoveSkipsTakenNamesCancelsBetweenItemsAndUndoes) {
  Fixture f;
  f.t.mkdir("dst");
  Strings paths;
  for (int i = 0; i < 100; ++i) {
    f.t.write("src/f" + std::to_string(i), std::to_string(i));
    paths.push_back(f / ("src/f" + std::to_string(i)));
  }
  f.t.write("dst/f1", "theirs");
  f.t.write("dst/f2", "theirs");
  // Cancelled when the 41st item is about to start, after 40 were moved.
  FileActions::Run* self = nullptr;
  // The callback gets the count of items handled so far, skipped ones included. At 42 the handled
  // items are f0 to f41; f1 and f2 were skipped, leaving 40 moved.
  FileActions::Run run([&](int64_t done, int64_t) {
    if (done == 42) self->cancel();
  });
  // The run receives its own address only after construction, because its callback needs that
  // address to cancel itself.
  self = &run;
  const Result r = f.actions.move(paths, f / "dst", run);
  EXPECT_EQ(r.done, 40);
  EXPECT_EQ(r.skipped, (Strings{"f1", "f2"}));
  EXPECT_EQ(readFile(f / "dst/f1"), "theirs");
  // 40 of the 100 files were moved, so 60 stay: f1, f2, and f42 to f99.
  EXPECT_EQ(fstest::names(f / "src").size(), 60u);
  EXPECT_EQ(f.actions.lastActionTitle(), "Перенос");

  // The item already in the folder: not counted, not skipped.
  FileActions::Run again;
  // Moving an item into the folder it is already in counts as neither done nor skipped. It also
  // records no undo group, since the next undo reverses the 40-item move.
  const Result same = f.actions.move({f / "dst/f0"}, f / "dst", again);
  EXPECT_EQ(same.done, 0);
  EXPECT_TRUE(same.skipped.empty() && same.errors.empty());

  // Undo onto a place refilled meanwhile.
  f.t.write("src/f5", "refilled");
  // f5 cannot return to its refilled place, so 39 of the 40 come back and f5 stays in dst; the
  // group is used up all the same.
  const auto u = f.actions.undo();
  ASSERT_TRUE(u);
  EXPECT_EQ(u->done, 39);
  EXPECT_EQ(u->errors, (Strings{"f5: имя снова занято"}));
  EXPECT_EQ(readFile(f / "src/f5"), "refilled");
  EXPECT_EQ(readFile(f / "dst/f5"), "5");
  EXPECT_EQ(readFile(f / "src/f7"), "7");
  EXPECT_FALSE(f.actions.canUndo());
}

TEST(FileActions, CrossDeviceMoveAndItsUndo) {
  Fixture f;
  f.t.write("src/docs/a.txt", "a");
  f.t.write("src/file.bin", std::string(1 << 20, 'z'));
  fstest::setAttr(f / "src/file.bin", "user.tag", "red");
  f.t.mkdir("dst");
  fstest::CrossDevice xdev;
  FileActions::Run run;
  // While xdev is in scope the move is recorded as a cross-device group. The folder and the 1 MiB
  // file with its user attribute arrive whole, and src is left empty.
  const Result r = f.actions.move({f / "src/docs", f / "src/file.bin"}, f / "dst", run);
  EXPECT_EQ(r.done, 2);
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(readFile(f / "dst/docs/a.txt"), "a");
  EXPECT_EQ(fstest::getAttr(f / "dst/file.bin", "user.tag"), "red");
  EXPECT_TRUE(fstest::names(f / "src").empty());

  // takeUndoGroup removes the latest group from the stack, and undoGroup reverses it with a Run of
  // its own, bringing the folder and the file back.
  auto group = f.actions.takeUndoGroup();
  ASSERT_TRUE(group);
  EXPECT_TRUE(group->crossDevice);
  FileActions::Run undoRun;
  const Result u = f.actions.undoGroup(*group, undoRun);
  EXPECT_EQ(u.done, 2);
  EXPECT_EQ(readFile(f / "src/docs/a.txt"), "a");
  EXPECT_EQ(readFile(f / "src/file.bin"), std::string(1 << 20, 'z'));
  EXPECT_TRUE(fstest::names(f / "dst").empty());
}

TEST(FileActions, CrossDeviceMoveFailingHalfwayLeavesTheSourceWhole) {
  Fixture f;
  f.t.write("src/big.bin", std::string(4 << 20, 'b'));
  f.t.mkdir("dst");
  // Runs in a child process so the file size limit applies only there; the lambda's return value
  // is the exit status, 0 when every check passed.
  const int status = fstest::inChild([&] {
    // Ignoring SIGXFSZ turns a write past the limit into an error instead of ending the process.
    signal(SIGXFSZ, SIG_IGN);
    // A 1 MiB limit against a 4 MiB source, so the copy fails partway.
    const rlimit lim{1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &lim);
    fstest::CrossDevice xdev;
    FileActions::Run run;
    const Result r = f.actions.move({f / "src/big.bin"}, f / "dst", run);
    return r.done == 0 && r.errors == Strings{"big.bin: файл слишком велик"} && !f.actions.canUndo() ? 0 : 1;
  });
  // The source is whole, and the partial copy is gone from dst.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(readFile(f / "src/big.bin"), std::string(4 << 20, 'b'));
  EXPECT_TRUE(fstest::names(f / "dst").empty());
}

TEST(FileActions, CopyAndDuplicateChooseFreeNames) {
  Fixture f;
  f.t.write("a.txt", "a");
  f.t.write("Docs/inner", "i");
  FileActions::Run run;
  // Copying into the file's own folder takes the next free name, "a 2.txt".
  Result r = f.actions.copy({f / "a.txt"}, f.t.path(), run);
  EXPECT_EQ(r.done, 1);
  EXPECT_EQ(r.changedPaths, (Strings{f / "a 2.txt"}));
  // Duplicates go beside the original with a copy suffix, numbered from 2 when that name is taken;
  // a folder's duplicate gets no extension. Neither copy nor duplicate records an undo group.
  r = f.actions.duplicate({f / "a.txt", f / "a.txt", f / "Docs"}, run);
  EXPECT_EQ(r.done, 3);
  EXPECT_EQ(r.changedPaths, (Strings{f / "a копия.txt", f / "a копия 2.txt", f / "Docs копия"}));
  EXPECT_EQ(readFile(f / "Docs копия/inner"), "i");
  EXPECT_FALSE(f.actions.canUndo());

  // Every free name up to 999 taken: no copy at all, nothing overwritten.
  for (int n = 2; n <= 999; ++n) f.t.write("full/a " + std::to_string(n) + ".txt", "old");
  // With a.txt and a 2 to a 999 all present, no free name is left. copy reports that and writes
  // nothing, so the 999 old files stay as they were.
  f.t.write("full/a.txt", "old");
  r = f.actions.copy({f / "a.txt"}, f / "full", run);
  EXPECT_EQ(r.done, 0);
  EXPECT_EQ(r.errors, (Strings{"a.txt: нет свободного имени"}));
  EXPECT_EQ(fstest::names(f / "full").size(), 999u);
  EXPECT_EQ(readFile(f / "full/a 999.txt"), "old");
}

TEST(FileActions, FolderIntoItselfIsRefused) {
  Fixture f;
  f.t.write("Docs/sub/x", "x");
  FileActions::Run run;
  // Both the folder itself and a folder inside it are refused as targets, for copy and for a move
  // made while xdev is in scope.
  for (const std::string& target : {f / "Docs", f / "Docs/sub"}) {
    const Result c = f.actions.copy({f / "Docs"}, target, run);
    EXPECT_EQ(c.errors, (Strings{"Docs: папку нельзя положить внутрь неё самой"}));
    fstest::CrossDevice xdev;
    const Result m = f.actions.move({f / "Docs"}, target, run);
    EXPECT_EQ(m.errors, (Strings{"Docs: папку нельзя положить внутрь неё самой"}));
  }
  // The tree is unchanged after all four attempts.
  EXPECT_EQ(fstest::names(f / "Docs"), (std::set<std::string>{"sub"}));
  EXPECT_EQ(fstest::names(f / "Docs/sub"), (std::set<std::string>{"x"}));
}

TEST(FileActions, NeverOverwritesANameTakenAtTheLastMoment) {
  struct Case {
    const char* title;
    const char* rivalName;
    std::function<Result(Fixture&, FileActions::Run&)> run;
    Strings errors, skipped;
    std::string rivalAt;  // where the rival's file must stay (relative)
    std::string placed;   // where the item ends up (relative)
  };
  // In each case fstest::Rival fills one name while the action runs. Rename and batch rename then
  // report the name taken, and move skips the item. Copy, duplicate, trash and compress pick the
  // next free name instead.
  const Case cases[] = {
      {"rename", "b.txt", [](Fixture& f, FileActions::Run&) { return f.actions.rename({f / "a.txt"}, {"b.txt"}).result; },
       {"b.txt: такое имя уже занято"}, {}, "b.txt", "a.txt"},
      {"batch rename", "xa.txt",
       [](Fixture& f, FileActions::Run& r) {
         return f.actions.batchRename({f / "a.txt"}, FileActions::Add{"x", true}, r).result;
       },
       {"a.txt: такое имя уже занято"}, {}, "xa.txt", "a.txt"},
      {"move", "a.txt", [](Fixture& f, FileActions::Run& r) { return f.actions.move({f / "a.txt"}, f / "dst", r); }, {},
       {"a.txt"}, "dst/a.txt", "a.txt"},
      {"move to another disk", "a.txt",
       [](Fixture& f, FileActions::Run& r) {
         fstest::CrossDevice xdev;
         return f.actions.move({f / "a.txt"}, f / "dst", r);
       },
       {}, {"a.txt"}, "dst/a.txt", "a.txt"},
      {"copy", "a.txt", [](Fixture& f, FileActions::Run& r) { return f.actions.copy({f / "a.txt"}, f / "dst", r); }, {},
       {}, "dst/a.txt", "dst/a 2.txt"},
      {"duplicate", "a копия.txt", [](Fixture& f, FileActions::Run& r) { return f.actions.duplicate({f / "a.txt"}, r); },
       {}, {}, "a копия.txt", "a копия 2.txt"},
      {"trash record", "a.txt.trashinfo",
       [](Fixture& f, FileActions::Run& r) { return f.actions.trash({f / "a.txt"}, r); }, {}, {},
       "home/Trash/info/a.txt.trashinfo", "home/Trash/files/a 2.txt"},
      {"compress", "a.zip", [](Fixture& f, FileActions::Run& r) { return f.actions.compress({f / "a.txt"}, r); }, {},
       {}, "a.zip", "a 2.zip"},
  };
  // For trash, the rival takes the record's name in the info folder, so the trashed file itself is
  // placed as "a 2.txt" in files.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    Fixture f;
    f.t.write("a.txt", "mine");
    f.t.mkdir("dst");
    f.t.mkdir("home/Trash/info");
    Result r;
    {
      // Scoped so that the rival ends before the outcome is checked; taken() equal to 1 shows the
      // name was claimed exactly once.
      fstest::Rival rival({c.rivalName});
      FileActions::Run run;
      r = c.run(f, run);
      EXPECT_EQ(rival.taken(), 1);
    }
    EXPECT_EQ(r.errors, c.errors);
    EXPECT_EQ(r.skipped, c.skipped);
    // The rival's file keeps its content "rival" whatever the action did.
    EXPECT_EQ(readFile(f / c.rivalAt), "rival");
    // An archive is checked by its entry count, since its bytes are not the item's.
    if (c.placed.ends_with(".zip")) {
      EXPECT_EQ(zipEntries(f / c.placed).size(), 1u);
    } else {
      EXPECT_EQ(readFile(f / c.placed), "mine");
    }
  }

  // Undo of each recorded kind against its place taken at the last moment.
  for (const char* kind : {"rename", "move", "trash"}) {
    // One undo group per kind, whose original place is then refilled by the rival. Undo reports
    // done 0, and the rival's file remains. Trash words its error differently from rename and
    // move.
    SCOPED_TRACE(std::string("undo of ") + kind);
    Fixture f;
    f.t.write("a.txt", "mine");
    f.t.mkdir("dst");
    FileActions::Run run;
    if (std::strcmp(kind, "rename") == 0) f.actions.rename({f / "a.txt"}, {"b.txt"});
    if (std::strcmp(kind, "move") == 0) f.actions.move({f / "a.txt"}, f / "dst", run);
    if (std::strcmp(kind, "trash") == 0) f.actions.trash({f / "a.txt"}, run);
    ASSERT_FALSE(exists(f / "a.txt"));
    fstest::Rival rival({"a.txt"});
    const auto u = f.actions.undo();
    ASSERT_TRUE(u);
    EXPECT_EQ(u->done, 0);
    EXPECT_EQ(u->errors, (Strings{std::strcmp(kind, "trash") == 0 ? "a.txt: имя занято" : "a.txt: имя снова занято"}));
    EXPECT_EQ(readFile(f / "a.txt"), "rival");
  }
}

TEST(FileActions, TrashRoundTripAndUndoFailuresAreReported) {
  Fixture f;
  f.t.write("\xFF.txt", "odd");
  f.t.write("b.txt", "b");
  f.t.write("c.txt", "c");
  FileActions::Run run;
  // The missing path gives an error line, while the other three, including the name with a raw
  // 0xFF byte, are trashed.
  const Result r = f.actions.trash({f / "\xFF.txt", f / "b.txt", f / "c.txt", f / "missing"}, run);
  EXPECT_EQ(r.done, 3);
  EXPECT_EQ(r.errors, (Strings{"missing: файл или папка не найдены"}));
  EXPECT_EQ(f.actions.lastActionTitle(), "Удаление в корзину");
  EXPECT_EQ(fstest::names(f / "home/Trash/files").size(), 3u);

  // One of three steps fails: two come back, the failure has its line.
  f.t.write("b.txt", "refilled");
  // b.txt is back in the way, so two of the three return. b.txt stays in the trash with its info
  // record, and the group is used up.
  const auto u = f.actions.undo();
  ASSERT_TRUE(u);
  EXPECT_EQ(u->done, 2);
  EXPECT_EQ(u->errors, (Strings{"b.txt: имя занято"}));
  EXPECT_EQ(readFile(f / "\xFF.txt"), "odd");
  EXPECT_EQ(readFile(f / "c.txt"), "c");
  EXPECT_EQ(readFile(f / "home/Trash/files/b.txt"), "b");
  EXPECT_TRUE(exists(f / "home/Trash/info/b.txt.trashinfo"));
  EXPECT_FALSE(f.actions.canUndo());
}

TEST(FileActions, UndoTitleNamesTheGroupUndoWillReverse) {
  Fixture f;
  f.t.write("a", "");
  f.t.write("b", "");
  f.t.mkdir("dst");
  // Empty while there is nothing to undo.
  EXPECT_EQ(f.actions.undoTitle(), "");
  f.actions.rename({f / "a"}, {"a2"});
  FileActions::Run run;
  f.actions.move({f / "b"}, f / "dst", run);
  EXPECT_EQ(f.actions.undoTitle(), "Перенос");
  ASSERT_TRUE(f.actions.undo());
  // The last operation is still the move; the next undo reverses the rename.
  EXPECT_EQ(f.actions.lastActionTitle(), "Перенос");
  // lastActionTitle names the latest action performed, while undoTitle names the group the next
  // undo would reverse: here the rename beneath the undone move.
  EXPECT_EQ(f.actions.undoTitle(), "Переименование");
}

// The tag commands go through the common frame: progress before each file,
// a stop at cancel between files, a line per failed file; nothing to undo.
TEST(FileActions, TagCommandsReportEachFileAndStopAtCancel) {
  Fixture f;
  Strings paths;
  for (int i = 0; i < 6; ++i) {
    f.t.write("t/f" + std::to_string(i), "x");
    paths.push_back(f / ("t/f" + std::to_string(i)));
  }
  std::vector<int64_t> reports;
  FileActions::Run* self = nullptr;
  // Every report carries the total of 6. The reports are an initial 0 and then one before each
  // file, so cancelling at 3 leaves exactly three files tagged.
  FileActions::Run run([&](int64_t done, int64_t total) {
    EXPECT_EQ(total, 6);
    reports.push_back(done);
    if (done == 3) self->cancel();
  });
  self = &run;
  // Colour 6 writes two tag names, as readTags shows; paths[3] and later stay untagged.
  const Result r = f.actions.tagColor(paths, 6, run);
  EXPECT_EQ(r.done, 3);
  EXPECT_EQ(r.changedPaths, Strings(paths.begin(), paths.begin() + 3));
  EXPECT_EQ(reports, (std::vector<int64_t>{0, 0, 1, 2, 3}));
  EXPECT_EQ(TagIndex::readTags(paths[2]), (std::set<std::string>{"красный", "red"}));
  EXPECT_TRUE(TagIndex::readTags(paths[3]).empty());
  EXPECT_FALSE(f.actions.canUndo());

  FileActions::Run plain;
  // The missing file gets a line of its own, and the other file still counts as done.
  const Result green = f.actions.tagColor({paths[0], f / "t/missing"}, 2, plain);
  EXPECT_EQ(green.done, 1);
  EXPECT_EQ(green.errors, Strings{"missing: не удалось поставить метку"});

  // All seven colours off; an untagged file counts as done.
  const Result cleared = f.actions.clearTags({paths[0], paths[5], f / "t/missing"}, plain);
  // Clearing an untagged file counts as done; afterwards neither readTags nor the raw tag strings
  // show anything.
  EXPECT_EQ(cleared.done, 2);
  EXPECT_EQ(cleared.errors, Strings{"missing: не удалось снять метки"});
  EXPECT_TRUE(TagIndex::readTags(paths[0]).empty());
  EXPECT_TRUE(TagIndex::rawTagStrings(paths[0]).empty());
}

TEST(FileActions, UndoStackKeepsTheLatestTwentyGroups) {
  Fixture f;
  f.t.write("n0", "");
  // 21 renames from n0 to n21, one group each.
  for (int i = 0; i < 21; ++i)
    f.actions.rename({f / ("n" + std::to_string(i))}, {"n" + std::to_string(i + 1)});
  int undone = 0;
  while (f.actions.undo()) ++undone;
  // Only 20 groups are kept. The first rename, n0 to n1, is dropped, so undoing all of them stops
  // with the file at n1.
  EXPECT_EQ(undone, 20);
  EXPECT_TRUE(exists(f / "n1"));
}

TEST(FileActions, CompressStagesZipsAndPlaces) {
  Fixture f;
  f.t.write("report.pdf", "pdf");
  f.t.write("one/a.txt", "1");
  f.t.write("two/a.txt", "2");
  f.t.mkdir("tree");
  symlink("/", (f / "tree/root").c_str());
  FileActions::Run run;
  Result r = f.actions.compress({f / "report.pdf"}, run);
  EXPECT_EQ(r.done, 1);
  // A single item gives an archive named after it, placed beside it; a second compress takes
  // "report 2.zip".
  EXPECT_EQ(r.changedPaths, (Strings{f / "report.zip"}));
  r = f.actions.compress({f / "report.pdf"}, run);
  EXPECT_EQ(r.changedPaths, (Strings{f / "report 2.zip"}));
  r = f.actions.compress({f / "one/a.txt", f / "two/a.txt"}, run);
  EXPECT_EQ(r.done, 2);
  // Items from different folders go into one archive with the generic name, placed in the first
  // item's folder; the second a.txt is stored as "a 2.txt".
  EXPECT_EQ(r.changedPaths, (Strings{f / "one/Архив.zip"}));
  EXPECT_EQ(zipEntries(f / "one/Архив.zip"), (std::map<std::string, unsigned>{{"a.txt", S_IFREG | 0644},
                                                                                {"a 2.txt", S_IFREG | 0644}}));
  // A link to "/" is stored as a link, not followed.
  r = f.actions.compress({f / "tree"}, run);
  ASSERT_EQ(r.done, 1);
  const auto entries = zipEntries(f / "tree.zip");
  ASSERT_TRUE(entries.count("tree/root"));
  // The link's own mode is kept, so S_ISLNK holds for the entry. Staging is empty afterwards, and
  // compress records no undo group.
  EXPECT_TRUE(S_ISLNK(entries.at("tree/root")));
  EXPECT_TRUE(fstest::names(f / "staging").empty());
  EXPECT_FALSE(f.actions.canUndo());

  // Nothing staged: no archive, no zip run.
  r = f.actions.compress({f / "missing"}, run);
  // Nothing could be staged, so the zip program is not run and no archive appears.
  EXPECT_EQ(r.done, 0);
  EXPECT_TRUE(r.changedPaths.empty());
  EXPECT_EQ(r.errors, (Strings{"missing: файл или папка не найдены"}));
}

TEST(FileActions, CompressFailuresAndCancel) {
  struct Case {
    const char* title;
    std::string script;  // empty: a program that does not exist
    Strings errors;
  } cases[] = {
      {"zip missing", "", {"Не удалось сжать файлы: файл или папка не найдены"}},
      {"zip fails", "exit 12", {"Не удалось создать архив. Проверьте свободное место на диске и повторите."}},
  };
  // Each case puts its own zip at a path in a fresh folder. A missing program and a nonzero exit
  // give different messages, and staging is emptied either way.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    TempDir bin;
    const std::string zip = bin / "zip";
    if (!c.script.empty()) writeScript(zip, c.script);
    Fixture f(zip);
    f.t.write("a.txt", "a");
    FileActions::Run run;
    const Result r = f.actions.compress({f / "a.txt"}, run);
    EXPECT_EQ(r.done, 0);
    EXPECT_EQ(r.errors, c.errors);
    EXPECT_TRUE(r.changedPaths.empty());
    EXPECT_TRUE(fstest::names(f / "staging").empty());
  }

  // Cancelled while a slow zip runs: it is ended, nothing is left.
  TempDir bin;
  // exec makes sleep replace the shell, so the process compress started is the one sleeping; the
  // file "started" shows it is running.
  writeScript(bin / "zip", "touch '" + bin / "started" + "'\nexec sleep 120");
  Fixture f(bin / "zip");
  f.t.write("a.txt", "a");
  // Held by shared_ptr and run on another thread, so cancel can be called from here while compress
  // waits for zip.
  auto run = std::make_shared<FileActions::Run>();
  auto result = std::async(std::launch::async, [&] { return f.actions.compress({f / "a.txt"}, *run); });
  ASSERT_TRUE(waitFor([&] { return exists(bin / "started"); }));
  run->cancel();
  // 60 s is well under the 120 s sleep, so a ready result means the zip process was ended rather
  // than waited out.
  ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const Result r = result.get();
  EXPECT_EQ(r.done, 0);
  EXPECT_TRUE(r.changedPaths.empty());
  EXPECT_FALSE(exists(f / "a.zip"));
  EXPECT_TRUE(fstest::names(f / "staging").empty());
}

TEST(FileActions, EachRunHasItsOwnCancelFlag) {
  Fixture f;
  Strings paths;
  for (int i = 0; i < 6; ++i) {
    f.t.write("src/f" + std::to_string(i), "x");
    paths.push_back(f / ("src/f" + std::to_string(i)));
  }
  f.t.mkdir("dst");
  f.t.write("other", "o");
  // Run B waits at its second item until run A has been cancelled and has
  // ended; B must go on to the end.
  std::mutex mu;
  // B pauses inside its progress report after its first item. Meanwhile A is created, cancelled
  // and finished, and then B is released.
  std::condition_variable cv;
  bool aEnded = false, bWaiting = false;
  FileActions::Run b([&](int64_t done, int64_t) {
    if (done != 1) return;
    std::unique_lock lk(mu);
    bWaiting = true;
    cv.notify_all();
    cv.wait(lk, [&] { return aEnded; });
  });
  auto moved = std::async(std::launch::async, [&] { return f.actions.move(paths, f / "dst", b); });
  {
    std::unique_lock lk(mu);
    ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(60), [&] { return bWaiting; }));
  }
  FileActions::Run a;
  // A is cancelled before it starts, so its copy does nothing.
  a.cancel();
  const Result ra = f.actions.copy({f / "other"}, f / "dst", a);
  EXPECT_EQ(ra.done, 0);
  {
    std::lock_guard lk(mu);
    aEnded = true;
  }
  cv.notify_all();
  // All 6 files moved: cancelling A did not reach B.
  EXPECT_EQ(moved.get().done, 6);
}

TEST(FileActions, QuitCancelsRunningBatchesAndWaits) {
  Fixture f;
  Strings paths;
  for (int i = 0; i < 5; ++i) {
    f.t.write("src/f" + std::to_string(i), "x");
    paths.push_back(f / ("src/f" + std::to_string(i)));
  }
  f.t.mkdir("dst");
  std::atomic<bool> atSecond{false};
  FileActions::Run* self = nullptr;
  // At done 2 the callback spins until the run is cancelled, holding the batch between its second
  // and third item.
  FileActions::Run run([&](int64_t done, int64_t) {
    if (done != 2) return;
    atSecond = true;
    while (!self->isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  self = &run;
  auto moved = std::async(std::launch::async, [&] { return f.actions.move(paths, f / "dst", run); });
  ASSERT_TRUE(waitFor([&] { return atSecond.load(); }));
  // Has to cancel the run that move is using, and returns only after move has ended.
  f.actions.cancelAllAndWait();
  // Returned only once the batch had ended: its group is recorded and the
  // items after the stop are untouched.
  EXPECT_TRUE(f.actions.canUndo());
  // f0 and f1 were moved and the rest stayed put; those two moves form the recorded undo group.
  EXPECT_EQ(fstest::names(f / "src"), (std::set<std::string>{"f2", "f3", "f4"}));
  EXPECT_EQ(moved.get().done, 2);
}

// A batch queued for a worker but not started yet: quitting cancels its run
// and waits until the worker has let it go; after that nothing is admitted.
TEST(FileActions, QuitStopsAdmittedBatchesAndAdmitsNoMore) {
  // queued is admitted and never released by the test before the quit; done is admitted and
  // released at once, so the quit does not cancel it.
  Fixture f;
  auto queued = std::make_shared<FileActions::Run>();
  auto done = std::make_shared<FileActions::Run>();
  ASSERT_TRUE(f.actions.admit(queued));
  ASSERT_TRUE(f.actions.admit(done));
  f.actions.release(done);
  EXPECT_FALSE(f.actions.closing());

  // cancelAllAndWait runs on another thread because it blocks until queued is released.
  auto quit = std::async(std::launch::async, [&] { f.actions.cancelAllAndWait(); });
  ASSERT_TRUE(waitFor([&] { return queued->isCancelled(); }));
  EXPECT_TRUE(f.actions.closing());
  // A released run is not cancelled.
  EXPECT_FALSE(done->isCancelled());
  // Still held by the worker: the quit has not returned.
  EXPECT_EQ(quit.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  // Releasing queued lets the quit return.
  f.actions.release(queued);
  quit.get();

  auto late = std::make_shared<FileActions::Run>();
  // After a quit, admit refuses new runs.
  EXPECT_FALSE(f.actions.admit(late));
  // A run that was never admitted is released without harm.
  f.actions.release(late);
  // A second quit, with no run held, still returns.
  f.actions.cancelAllAndWait();
}
