/*
 * Tests of IndexController: the JSON codec for the saved watch state, number grouping, and,
 * through the ServiceTest fixture, the running service. Most service tests first build the index
 * with rescanAndWait over the small tree under root. They then change files on disk, report them
 * with refreshPaths or handleEventBatch, and check searches, change signals counted in changes,
 * saved files under dir and lines in app.log. Waits go through the fixture's loop. syncOnData with
 * an empty block serves as a barrier before checks. The hooks afterScan and reclaim hold a scan or
 * a reclaim open so that work can be done in between.
 */
#include "service/IndexController.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "bench/generator.h"
#include "index/LocalCalendar.h"
#include "index/TagIndex.h"
#include "indexing/FileWatcher.h"
#include "indexing/Scanner.h"
#include "platform/Defaults.h"
#include "platform/Diary.h"
#include "platform/Queues.h"
#include "service/Frecency.h"
#include "service/ServiceFixture.h"
#include "support/TempDir.h"


// 12345678901234567890 is above the largest signed 64-bit value, so the round trip only passes if
// the event id is read and written as unsigned.
TEST(WatchState, EncodesAndRefusesBadShapes) {
  IndexController::WatchState w{12345678901234567890ull, {"/", "/media/usb"}};
  auto back = IndexController::WatchState::decode(w.encode());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->eventId, w.eventId);
  EXPECT_EQ(back->volumes, w.volumes);
  // Each of these must be refused: no volumes key, an id given as text, a volume that is not a
  // string, text that is not JSON, an empty string, an array at the top, and a negative id.
  for (const char* bad : {R"({"eventId":1})", R"({"eventId":"1","volumes":[]})", R"({"eventId":1,"volumes":[1]})",
                          "not json", "", R"([1,2])", R"({"eventId":-5,"volumes":[]})"})
    EXPECT_FALSE(IndexController::WatchState::decode(bad)) << bad;
  // Keys the decoder does not know are ignored rather than refused.
  EXPECT_TRUE(IndexController::WatchState::decode(R"({"eventId":1,"volumes":[],"extra":true})"));
}

// Whatever the locale, digits are grouped by threes with a plain space, so no locale's own
// separator or grouping shows up.
TEST(Fmt, GroupsWithPlainSpaces) {
  EXPECT_EQ(IndexController::fmt(0, "ru_RU"), "0");
  EXPECT_EQ(IndexController::fmt(999, "ru_RU"), "999");
  EXPECT_EQ(IndexController::fmt(1000, "ru_RU"), "1 000");
  EXPECT_EQ(IndexController::fmt(1000000, "en_US"), "1 000 000");
  EXPECT_EQ(IndexController::fmt(1234567, "en_US_POSIX"), "1 234 567");
  EXPECT_EQ(IndexController::fmt(12345678, "hi_IN"), "12 345 678");
}

// Before any scan the service publishes zero entries and no volumes, and an empty refresh signals
// nothing.
TEST_F(ServiceTest, PublishedValuesAndRefreshSignal) {
  EXPECT_EQ(svc->totalCount(), 0);
  EXPECT_TRUE(svc->volumes().empty());
  svc->refreshPaths({});
  // The pause gives queued work time to signal a change if it were going to.
  loop.runFor(0.1);
  EXPECT_EQ(changes, 0);

  rescanAndWait();
  const int before = changes;
  dir.write("tree/docs/new-file.txt", "n");
  svc->refreshPaths({root + "/docs/new-file.txt"});
  EXPECT_TRUE(loop.runUntil([&] { return changes == before + 1; }, 10));
  // The extra pause after the first signal checks that one refreshed path gives exactly one change
  // signal, not two.
  loop.runFor(0.1);
  EXPECT_EQ(changes, before + 1);
  EXPECT_EQ(names(find("new-file")), std::vector<std::string>{"new-file.txt"});
}

// The caller of a refresh hears when its paths are in: a search asked for
// then finds them, whatever the live-update queue was busy with. With
// nothing to apply, or no live index yet, it still hears, and no index
// change is signalled.
TEST_F(ServiceTest, RefreshTellsWhenItsPathsAreIn) {
  // With no scan yet there is no live index, yet both callbacks still run, the empty refresh's
  // too, and no change is signalled.
  int called = 0;
  svc->refreshPaths({root + "/docs/report.txt"}, [&] { ++called; });
  svc->refreshPaths({}, [&] { ++called; });
  EXPECT_TRUE(loop.runUntil([&] { return called == 2; }, 10));
  EXPECT_EQ(changes, 0);

  rescanAndWait();
  const int before = changes;
  dir.write("tree/docs/fresh-name.txt", "n");
  std::optional<SearchResponse> seen;
  int signalsBefore = -1;
  // The search is started inside the completion callback, so it can only find the new name if the
  // path was applied before the callback ran.
  svc->refreshPaths({root + "/docs/fresh-name.txt"}, [&] {
    signalsBefore = changes;
    svc->search("fresh-name", {}, SortMode::relevance, 200, [&](SearchResponse r) { seen = std::move(r); });
  });
  ASSERT_TRUE(loop.runUntil([&] { return seen.has_value(); }, 10));
  EXPECT_EQ(names(*seen), std::vector<std::string>{"fresh-name.txt"});
  // The one change signal came first.
  EXPECT_EQ(signalsBefore, before + 1);
  EXPECT_EQ(changes, before + 1);
}

// A second rebuild while one is running is dropped, so the scan hook counts exactly one scan.
TEST_F(ServiceTest, RebuildShowsStatusSwapsAndSaves) {
  svc->rebuild();
  svc->rebuild();  // dropped: a rescan runs
  ASSERT_TRUE(loop.runUntil([&] { return !svc->isScanning(); }, 30));
  EXPECT_EQ(scans.load(), 1);
  ASSERT_GE(statuses.size(), 2u);
  EXPECT_EQ(statuses.front(), "Перестройка индекса: сканирую диск…");
  // The final status formats the count with fmt, so the expected text is built with the same
  // function.
  EXPECT_EQ(statuses.back(), "Готово. Записей: " + IndexController::fmt(svc->totalCount()) + ", время: 0 с");
  EXPECT_EQ(svc->totalCount(), 7);  // root, two folders, four files
  EXPECT_EQ(svc->folderCount(), 3);
  // indexEpoch counts swaps of a scanned index: 1 after this rebuild, 2 after the next rescan.
  EXPECT_EQ(svc->indexEpoch(), 1);
  EXPECT_GE(changes, 1);
  svc->saveCurrentIndex(false);  // waits for the queued swap write too
  EXPECT_TRUE(exists(dir / "support/index.vtr"));
  EXPECT_EQ(modeOf(dir / "support/index.vtr"), 0600u);
  // The watch state is written after the snapshot, in its own step, so its file is waited for
  // rather than checked at once.
  EXPECT_TRUE(loop.runUntil([&] { return exists(dir / "support/watch.json"); }, 10));
  rescanAndWait();
  EXPECT_EQ(svc->indexEpoch(), 2);
}

// An index is made by hand that holds two volumes not mounted now, and a rescan is asked either to
// keep such volumes or to drop them.
TEST_F(ServiceTest, RescanKeepsOrDropsOfflineVolumes) {
  rescanAndWait();
  // Pretend an older scan also held two volumes that are not mounted now,
  // one of them since switched off by the user.
  svc->syncOnData([&] {});
  auto ix = svc->currentIndexForTesting();
  auto withOffline = std::make_shared<FileIndex>(*ix);
  const auto k = withOffline->beginVolumeScan(volumeAt("/media/Off"));
  ASSERT_TRUE(k);
  SubtreeBuilder b;
  b.add(-1, "kept.txt", false, 1, 1);
  b.add(-1, "gone.txt", false, 1, 1);
  withOffline->merge(b, static_cast<uint8_t>(*k), withOffline->rootIndices[*k]);
  // count() - 1 is gone.txt, the last entry merged, so it alone is flagged dead.
  withOffline->flags.set(withOffline->count() - 1, FileIndex::flagDead);
  const auto s = withOffline->beginVolumeScan(volumeAt("/media/SwitchedOff"));
  ASSERT_TRUE(s);
  SubtreeBuilder sb;
  sb.add(-1, "switched.txt", false, 1, 1);
  withOffline->merge(sb, static_cast<uint8_t>(*s), withOffline->rootIndices[*s]);
  svc->install(withOffline);
  store.set("excludedVolumes", std::vector<std::string>{"/media/SwitchedOff"});

  // With true, the unmounted volume is kept, unavailable and still searchable. The one listed in
  // excludedVolumes is dropped anyway.
  rescanAndWait(true);
  auto vols = svc->volumes();
  ASSERT_EQ(vols.size(), 2u);
  EXPECT_EQ(vols[0].mount, root);
  EXPECT_EQ(vols[1].mount, "/media/Off");
  EXPECT_FALSE(vols[1].isAvailable);
  EXPECT_EQ(names(find("kept")), std::vector<std::string>{"kept.txt"});
  EXPECT_TRUE(find("gone").rows.empty());  // dead stays dead
  EXPECT_TRUE(find("switched").rows.empty());

  // With false, unmounted volumes are dropped along with their entries.
  rescanAndWait(false);
  EXPECT_EQ(svc->volumes().size(), 1u);
  EXPECT_TRUE(find("kept").rows.empty());
}

// The hook stops the rebuild after it has read the tree and holds it until released. Changes made
// in that gap exist only as reports, and they must be replayed onto the index the rebuild swaps
// in.
TEST_F(ServiceTest, ChangesDuringRescanReachTheNewIndex) {
  rescanAndWait();
  std::promise<void> scanned, release;
  auto releaseFuture = release.get_future().share();
  // The shared future is copied into the hook, so the hook waits on its own handle.
  afterScan = [&, releaseFuture] {
    scanned.set_value();
    releaseFuture.wait();
  };
  svc->rebuild();
  scanned.get_future().wait();
  // The scan has read the tree; what changes now only the reports can tell.
  dir.write("tree/music/late.mp3", "l");
  unlink((root + "/docs/report.txt").c_str());
  svc->refreshPaths({root + "/music/late.mp3", root + "/docs/report.txt"});
  // The barrier makes sure the refresh is queued before the scan is let go.
  svc->syncOnData([] {});
  release.set_value();
  ASSERT_TRUE(loop.runUntil([&] { return !svc->isScanning(); }, 30));
  // The hook is cleared so later scans in this test do not block.
  afterScan = nullptr;
  svc->syncOnData([] {});
  EXPECT_EQ(names(find("late")), std::vector<std::string>{"late.mp3"});
  EXPECT_TRUE(find("report").rows.empty());
}

// The snapshot path lies in a folder that does not exist, so the write fails. The failure is
// logged, and no watch state is written next to it.
TEST_F(ServiceTest, FailedSnapshotWriteIsLoggedAndWritesNoWatchState) {
  svc = make(dir / "no-such-folder/index.vtr");
  rescanAndWait();
  svc->saveCurrentIndex(false);  // drains the snapshot queue
  loop.runFor(0.2);
  EXPECT_FALSE(exists(dir / "no-such-folder/watch.json"));
  EXPECT_NE(readFile(dir / "app.log").find("индекс не сохранился: "), std::string::npos);
}

// saveNow writes only when the index has more than 100 entries and no rescan is running.
TEST_F(ServiceTest, SaveNowNeedsMoreThan100EntriesAndNoRescan) {
  auto small = std::make_shared<FileIndex>();
  small->appendVolumeRoots({volumeAt(root)});
  SubtreeBuilder b;
  for (int k = 0; k < 99; ++k) b.add(-1, "f" + std::to_string(k), false, 0, 0);
  small->merge(b, 0, 0);
  // The volume root plus 99 files makes exactly 100, which is one too few.
  ASSERT_EQ(small->count(), 100u);
  svc->install(small);
  svc->saveNow();
  EXPECT_FALSE(exists(dir / "support/index.vtr"));
  EXPECT_NE(readFile(dir / "app.log").find("индекс пуст — сохранять нечего"), std::string::npos);

  // One more entry makes 101, and the save goes through.
  auto bigger = std::make_shared<FileIndex>(*small);
  SubtreeBuilder one;
  one.add(-1, "extra", false, 0, 0);
  bigger->merge(one, 0, 0);
  svc->install(bigger);
  svc->saveNow();
  EXPECT_TRUE(exists(dir / "support/index.vtr"));
  EXPECT_TRUE(exists(dir / "support/watch.json"));
  EXPECT_EQ(modeOf(dir / "support/watch.json"), 0600u);

  std::promise<void> inScan, release;
  auto releaseFuture = release.get_future().share();
  // The hook polls every 5 ms, so it ends either when released or when saveNow asks the scan to
  // stop.
  afterScan = [&, releaseFuture] {
    inScan.set_value();
    // A long scan: it ends when released or told to stop.
    while (!svc->stopRequested() && releaseFuture.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    }
  };
  // The file is removed first, so any write made during or after the rescan would show up.
  unlink((dir / "support/index.vtr").c_str());
  svc->rebuild();
  inScan.get_future().wait();
  // Exit during a rescan: nothing is written, and the scan is stopped and
  // waited for before the process may go.
  svc->saveNow();
  EXPECT_NE(readFile(dir / "app.log").find("выход во время индексации — индекс не сохраняю"), std::string::npos);
  EXPECT_FALSE(exists(dir / "support/index.vtr"));
  release.set_value();
  EXPECT_TRUE(loop.runUntil([&] { return !svc->isScanning(); }, 30));
  svc->drainForTesting();
  // Even after the scan ends and the queues drain, the stopped rescan writes no file.
  EXPECT_FALSE(exists(dir / "support/index.vtr"));
}

// The fixture's clock is advanced by hand. With a 1.0 s interval, a throttled save at 999 ms is
// skipped and one at exactly 1000 ms writes, so an elapsed time equal to the interval is enough.
TEST_F(ServiceTest, ThrottledSavesWaitTheirInterval) {
  rescanAndWait();
  svc->drainForTesting();
  const std::string file = dir / "support/index.vtr";
  unlink(file.c_str());
  svc->incrementalSaveInterval = 1.0;
  svc->saveIndexThrottled();
  svc->drainForTesting();
  EXPECT_TRUE(exists(file));
  unlink(file.c_str());
  clock.advance(std::chrono::milliseconds(999));
  svc->saveIndexThrottled();  // too soon: nothing
  svc->drainForTesting();
  EXPECT_FALSE(exists(file));
  clock.advance(std::chrono::milliseconds(1));
  svc->saveIndexThrottled();
  svc->drainForTesting();
  EXPECT_TRUE(exists(file));
  // A final save resets the wait from its own end.
  unlink(file.c_str());
  // saveIndexFinal writes at once and restarts the interval, so the throttled save right after it
  // writes nothing.
  svc->saveIndexFinal();
  EXPECT_TRUE(exists(file));
  unlink(file.c_str());
  svc->saveIndexThrottled();
  svc->drainForTesting();
  EXPECT_FALSE(exists(file));
}

// The batch names paths under common mount roots. It is applied as file changes, and the scan
// count stays 0 even after the clock passes volumeRescanDelay.
TEST_F(ServiceTest, EventBatchesAreAppliedAndNeverAskForAVolumeRescan) {
  rescanAndWait();
  scans = 0;
  svc->volumeRescanDelay = 0.1;
  const int before = changes;
  // Files on mounted disks: only the mount table says the volumes changed.
  dir.write("tree/docs/seen.txt", "s");
  // Only the last path exists in the tree. The others lie outside the indexed volumes.
  svc->handleEventBatch({"/media/usb/a", "/run/media/me/disk/b", "/mnt/x", "/Volumes/Backup/x", root + "/docs/seen.txt"});
  ASSERT_TRUE(loop.runUntil([&] { return changes > before; }, 10));
  // Well past the delay a volume rescan would wait.
  clock.advance(std::chrono::seconds(1));
  loop.runFor(0.2);
  EXPECT_EQ(scans.load(), 0);
  EXPECT_EQ(names(find("seen")), std::vector<std::string>{"seen.txt"});
}

// 40 object files plus the 8 scanned entries give 48. The reclaim hook records the dead count of
// each copy it gets and blocks until released, so searches and changes can be made while it works.
TEST_F(ServiceTest, DeadEntriesAreReclaimedInTheBackgroundWithTheSameAnswers) {
  for (int k = 0; k < 40; ++k) dir.write("tree/build/obj" + std::to_string(k) + ".o", "o");
  rescanAndWait();
  const int64_t scanned = svc->totalCount();
  ASSERT_EQ(scanned, 48);
  // Reclaiming waits for 30 dead entries. At 35 dead, 35 of 48 is also above the 0.3 share.
  svc->reclaimFloor = 30;
  svc->reclaimShare = 0.3;
  std::vector<size_t> copiesDead;  // the dead entries of each copy reclaimed
  std::promise<void> started, release;
  auto released = release.get_future().share();
  reclaim = [&, released](const FileIndex& copy) {
    copiesDead.push_back(copy.deadCount());
    if (copiesDead.size() == 1) started.set_value();
    released.wait();
    // The hook returns a copy with the dead entries left out, as the service would.
    return copy.withoutDead();
  };
  auto remove = [&](int from, int to) {
    std::vector<std::string> paths;
    for (int k = from; k < to; ++k) {
      paths.push_back(root + "/build/obj" + std::to_string(k) + ".o");
      unlink(paths.back().c_str());
    }
    svc->refreshPaths(paths);
    // Each batch of removals is refreshed and waited for before the next, so the dead count grows
    // 20, then 35.
    svc->syncOnData([] {});
  };
  auto answers = [&] {
    std::vector<std::string> out;
    for (const char* q : {"obj", "obj1", "report", "план", "*.o", "/^obj\\d+\\.o$/", "ext:pdf", "music"}) {
      out.push_back(std::string("= ") + q);
      for (const auto& r : find(q).rows)
        out.push_back(r.path + " " + std::to_string(r.size) + " " + std::to_string(r.modified.value_or(-1)));
    }
    return out;
  };

  remove(0, 20);  // 20 dead: below the floor of 30
  remove(20, 35);  // 35 dead: reclaiming starts
  ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // Searches are answered meanwhile, from the old index.
  const auto during = answers();
  EXPECT_EQ(svc->totalCount(), scanned);
  // 40 objects minus 35 removed leaves 5 that still match.
  EXPECT_EQ(find("obj").rows.size(), 5u);
  // Changes made meanwhile reach the new index.
  dir.write("tree/docs/late.txt", "l");
  unlink((root + "/music/song.mp3").c_str());
  svc->refreshPaths({root + "/docs/late.txt", root + "/music/song.mp3"});
  svc->syncOnData([] {});
  release.set_value();
  ASSERT_TRUE(eventually([&] { return svc->totalCount() < scanned; }));
  svc->syncOnData([] {});
  reclaim = nullptr;

  // One copy was reclaimed, with 35 dead, so changes made during the reclaim started no second
  // one.
  EXPECT_EQ(copiesDead, std::vector<size_t>{35});
  const auto ix = svc->currentIndexForTesting();
  // 48 - 35 = 13 live entries, plus late.txt added during the copy, gives 14. The song removed
  // meanwhile is still held, as a dead entry.
  EXPECT_EQ(ix->count(), 48u - 35u + 1u);
  EXPECT_EQ(ix->deadCount(), 1u);  // the song, gone while the copy was made
  // Dropping dead entries must not change any answer, so the same queries give the same rows,
  // sizes and dates.
  EXPECT_EQ(answers(), during);
  EXPECT_EQ(names(find("late")), std::vector<std::string>{"late.txt"});
  EXPECT_TRUE(find("song").rows.empty());
}

TEST_F(ServiceTest, PipelineEmptyAnswersAtOnceAndSidebarRuns) {
  rescanAndWait();
  bool called = false;
  // A query of only spaces is answered inside search itself, with no rows, 0 ms and no note.
  svc->search("   ", {}, SortMode::relevance, 200, [&](SearchResponse r) {
    called = true;
    EXPECT_TRUE(r.rows.empty());
    EXPECT_EQ(r.milliseconds, 0);
    EXPECT_FALSE(r.note);
  });
  EXPECT_TRUE(called);  // before search returned

  // An empty text with a sidebar kind lists every file of that kind.
  FilterState f;
  f.kind = FileKind::pdf;
  auto r = find("", f);
  EXPECT_EQ(names(r), std::vector<std::string>{"отчёт.pdf"});
  f.kind = FileKind::video;
  r = find("zzzz", f);
  EXPECT_TRUE(r.rows.empty());
  EXPECT_FALSE(r.note);  // no retry with a sidebar filter
}

// With no direct hit, the query is retried in the other keyboard layout, then as letters in order,
// and each retry sets its own note.
TEST_F(ServiceTest, PipelineRetriesInOtherLayoutThenBySubsequence) {
  rescanAndWait();
  // "gkfy" is "план" typed on a Latin layout.
  auto r = find("gkfy");
  ASSERT_EQ(names(r), std::vector<std::string>{"план.txt"});
  EXPECT_EQ(r.note, "Нашлось в другой раскладке: «план»");
  // rprt are letters of report in order, with gaps.
  r = find("rprt");
  ASSERT_EQ(names(r), std::vector<std::string>{"report.txt"});
  EXPECT_EQ(r.note, "Точного совпадения нет — показаны похожие по буквам");
}

// A removed file that is reported drops out of searches.
TEST_F(ServiceTest, PipelineDropsVanishedEntries) {
  rescanAndWait();
  ASSERT_EQ(find("song").rows.size(), 1u);
  unlink((root + "/music/song.mp3").c_str());
  svc->refreshPaths({root + "/music/song.mp3"});
  loop.runFor(0.2);
  svc->syncOnData([] {});
  EXPECT_TRUE(find("song").rows.empty());
}

TEST_F(ServiceTest, PipelineSortOrders) {
  // Entries 1 to 5 are numbered in the order they are added. Each builder's -1 puts its folder
  // under the volume root, and parent 0 means that builder's first entry.
  auto ix = std::make_shared<FileIndex>();
  ix->appendVolumeRoots({volumeAt("/v")});
  SubtreeBuilder b, a;
  b.add(-1, "b", true, 0, 0);                    // 1
  b.add(0, "file10.txt", false, 10, 100);        // 2 in /v/b
  b.add(0, "File1.jpg", false, 20, 200);         // 3 in /v/b
  a.add(-1, "a", true, 0, 0);                    // 4
  a.add(0, "file2.txt", false, 300, 50);         // 5 in /v/a
  ix->merge(b, 0, 0);
  ix->merge(a, 0, 0);
  svc->install(ix);
  // Name order ignores case and compares digit runs as numbers, so 1, 2, 10.
  EXPECT_EQ(names(find("file", {}, SortMode::name)),
            (std::vector<std::string>{"File1.jpg", "file2.txt", "file10.txt"}));
  // Size order is largest first: 300, 20, 10. Date order is newest first: 200, 100, 50.
  EXPECT_EQ(names(find("file", {}, SortMode::size)),
            (std::vector<std::string>{"file2.txt", "File1.jpg", "file10.txt"}));
  EXPECT_EQ(names(find("file", {}, SortMode::modified)),
            (std::vector<std::string>{"File1.jpg", "file10.txt", "file2.txt"}));
  EXPECT_EQ(names(find("file", {}, SortMode::kind)),
            (std::vector<std::string>{"file2.txt", "file10.txt", "File1.jpg"}));  // document before image
  const auto byPath = names(find("file", {}, SortMode::path));
  ASSERT_EQ(byPath.size(), 3u);
  EXPECT_EQ(byPath[0], "file2.txt");  // /v/a before /v/b
  // Size order puts the root (size 0) after every file.
  auto r = find("v", {}, SortMode::size);
  ASSERT_FALSE(r.rows.empty());
  EXPECT_EQ(r.rows.back().size, 0);
  // The limit caps the rows.
  EXPECT_EQ(find("file", {}, SortMode::relevance, 2).rows.size(), 2u);
}

TEST_F(ServiceTest, TagScanStopsAtItsDeadlineEvenWithoutMatches) {
  // A generated index of 5000 entries gives the tag scan enough to read.
  svc->install(gen::buildIndex(5000));
  // A deadline of 0 ends the tag scan at once, so the answer is empty and carries the note that
  // not every file was checked.
  svc->tagScanSeconds = 0;  // every clock look finds the deadline passed
  auto r = find("tag:красный");
  EXPECT_TRUE(r.rows.empty());
  EXPECT_EQ(r.note, "Метки проверены не на всём диске — уточните запрос словами");
  svc->tagScanSeconds = 60;
  r = find("tag:красный");
  EXPECT_FALSE(r.note);
}

TEST_F(ServiceTest, FacetCapMakesTheNoteApproximate) {
  // 210000 generated entries all match size:>=0. The facet counts stop short of all of them, so
  // they are flagged truncated and noted as approximate.
  svc->install(gen::buildIndex(210'000));
  auto r = find("size:>=0");
  EXPECT_TRUE(r.facets.truncated);
  EXPECT_EQ(r.note, "Счётчики фильтров приблизительные — просмотрена не вся выборка");
}

// 350 folders each hold one file. Names and sizes repeat with period 175, so each name and size
// pair appears twice: 175 groups, 350 files, all within the limit of 500.
TEST_F(ServiceTest, DuplicatesCountBeforeTheCut) {
  auto ix = std::make_shared<FileIndex>();
  ix->appendVolumeRoots({volumeAt("/v")});
  SubtreeBuilder b;
  for (int g = 0; g < 350; ++g) {
    b.add(-1, "dir" + std::to_string(g), true, 0, 0);
    // The folder just added is the builder's last entry, and its index is the parent of the file
    // added next.
    const auto d = static_cast<int32_t>(b.count() - 1);
    b.add(d, "same" + std::to_string(g % 175) + ".txt", false, 1000 + g % 175, 1);
  }
  ix->merge(b, 0, 0);
  svc->install(ix);
  std::optional<SearchResponse> answer;
  svc->findDuplicates(500, [&](SearchResponse r) { answer = std::move(r); });
  ASSERT_TRUE(loop.runUntil([&] { return answer.has_value(); }, 30));
  EXPECT_EQ(answer->rows.size(), 350u);
  EXPECT_EQ(answer->note, "Дубликаты по имени и размеру: файлов — 350, групп — 175");
}

// Two overflow reports ask for one rescan, and that rescan keeps the unmounted volume the index
// already holds.
TEST_F(ServiceTest, StreamOverflowAsksForOneRescanKeepingOfflineVolumes) {
  rescanAndWait();
  auto ix = std::make_shared<FileIndex>(*svc->currentIndexForTesting());
  ASSERT_TRUE(ix->beginVolumeScan(volumeAt("/media/Off")));
  svc->install(ix);
  scans = 0;
  // All bits set is passed as the event id. The fixture keeps the watcher's overflow callback, and
  // the test calls it below.
  svc->startWatcher(~0ull, {root});
  ASSERT_TRUE(overflow);
  overflow();
  overflow();
  ASSERT_TRUE(loop.runUntil([&] { return scans.load() == 1 && !svc->isScanning(); }, 30));
  loop.runFor(0.3);
  EXPECT_EQ(scans.load(), 1);
  const auto vols = svc->volumes();
  ASSERT_EQ(vols.size(), 2u);
  EXPECT_FALSE(vols[1].isAvailable);
}

// Malformed or extreme query lines must each get exactly one answer. The line with the NUL byte is
// built with an explicit length of 8 so the NUL stays in.
TEST_F(ServiceTest, AnyTypedLineIsAnsweredExactlyOnce) {
  rescanAndWait();
  const std::string lines[] = {
      "\"unclosed", "!", "size:..", "date:>2024", std::string(10000, 'x'), "a\xFF\xFE" "b",
      std::string("nul\0byte", 8), "/(unclosed/", "/a{99999}/", "tag:", "ext:", "*", "?", "|", "a | | b",
      "in:", "in:/nowhere", "kind:nothing", "size:>1zz", "date:2024-13-45", "\"\"", "!!!a",
  };
  for (const auto& line : lines) {
    int calls = 0;
    svc->search(line, {}, SortMode::name, 200, [&](SearchResponse) { ++calls; });
    loop.runUntil([&] { return calls > 0; }, 30);
    // The short pause after the first answer lets a second one show up if it were sent.
    loop.runFor(0.01);
    // Only the first 20 characters go into the failure message, since one line is 10000 characters
    // long.
    EXPECT_EQ(calls, 1) << line.substr(0, 20);
  }
}

// Once the last shared pointer to the owner is gone, the answer is dropped, and the callback that
// would set called never runs.
TEST_F(ServiceTest, NoLateAnswerForAGoneOwnerOrService) {
  rescanAndWait();
  auto owner = std::make_shared<int>(0);
  bool called = false;
  svc->search("report", {}, SortMode::relevance, 200, [&](SearchResponse) { called = true; }, owner);
  owner.reset();  // the window closed before the answer came
  loop.runFor(0.3);
  EXPECT_FALSE(called);

  auto kept = std::make_shared<int>(0);
  svc->search("report", {}, SortMode::relevance, 200, [&](SearchResponse) { called = true; }, kept);
  EXPECT_TRUE(loop.runUntil([&] { return called; }, 30));

}

TEST_F(ServiceTest, ReportedPathsAreReadForTagsAgain) {
  const std::string file = root + "/docs/report.txt";
  // The test is skipped where the file system refuses user extended attributes.
  if (setxattr(file.c_str(), "user.vantrel-probe", "1", 1, 0) != 0) GTEST_SKIP() << "no user attributes here";
  rescanAndWait();
  EXPECT_TRUE(find("tag:red").rows.empty());  // read once, untagged
  // A tag set through TagIndex shows in searches at once, with no refresh.
  ASSERT_TRUE(TagIndex::applyColor(6, file, true));
  EXPECT_EQ(names(find("tag:red")), std::vector<std::string>{"report.txt"});
  // Changed by another program: seen once an event reports the path.
  ASSERT_EQ(removexattr(file.c_str(), TagIndex::attributeName), 0);
  // After the attribute is removed outside TagIndex, the tag is still found until an event reports
  // the path and it is read again.
  EXPECT_EQ(names(find("tag:red")), std::vector<std::string>{"report.txt"});
  svc->refreshPaths({file});
  svc->syncOnData([] {});
  EXPECT_TRUE(find("tag:red").rows.empty());
}

TEST_F(ServiceTest, RefreshWithJunkPathsChangesNothing) {
  rescanAndWait();
  const auto before = svc->currentIndexForTesting()->count();
  // Relative, empty, missing, pseudo-file, device and .DS_Store paths are reported, and none of
  // them adds or removes an entry.
  svc->refreshPaths({"relative/path.txt", "", root + "/no/such/file", "/proc/self/status", "/dev/null",
                     root + "/docs/.DS_Store"});
  loop.runFor(0.2);
  svc->syncOnData([] {});
  EXPECT_EQ(svc->currentIndexForTesting()->count(), before);
  EXPECT_EQ(names(find("report")), std::vector<std::string>{"report.txt"});
}

// Deleting the index file means "build it anew at the next start": no save
// writes the old index back (the exit save, a switch-off's save, a network
// scan's throttled and final saves), each skipped save is logged, and the
// first full rescan swapped in writes the file again.
TEST_F(ServiceTest, RemovedIndexFileStaysGoneUntilAFullRescan) {
  // saveNow needs more than 100 entries, so 120 extra files are written to make it reach the file
  // check.
  const std::string file = dir / "support/index.vtr";
  const std::string skipped = "файл индекса удалён — старый индекс не сохраняю до полной пересборки";
  for (int k = 0; k < 120; ++k) dir.write("tree/many/f" + std::to_string(k));  // saveNow needs more than 100
  rescanAndWait();
  svc->drainForTesting();
  ASSERT_TRUE(exists(file));
  ASSERT_TRUE(svc->removeIndexFile());
  EXPECT_FALSE(exists(file));
  // Removing a file that is already gone still reports success.
  EXPECT_TRUE(svc->removeIndexFile());  // nothing there is no failure

  const auto before = svc->totalCount();
  svc->saveNow();
  svc->saveCurrentIndex(true);
  svc->saveIndexThrottled();
  svc->saveIndexFinal();
  svc->drainForTesting();
  EXPECT_FALSE(exists(file));
  EXPECT_EQ(svc->totalCount(), before);  // searching goes on over the index in memory
  const std::string log = readFile(dir / "app.log");
  size_t lines = 0;
  for (size_t at = log.find(skipped); at != std::string::npos; at = log.find(skipped, at + 1)) ++lines;
  // At least three of the four saves log that they were skipped.
  EXPECT_GE(lines, 3u);

  rescanAndWait();
  svc->drainForTesting();
  EXPECT_TRUE(exists(file));
  unlink(file.c_str());
  svc->saveNow();
  // After a full rescan, saveNow writes directly, because saves are ordinary again.
  EXPECT_TRUE(exists(file));  // after the rescan, saves are ordinary again
}

TEST_F(ServiceTest, EachSidebarCountIsTheRowsOfItsChoice) {
  // Two volumes, the second mounted inside the first, with names, kinds,
  // sizes and dates to tell every choice apart.
  const int64_t now = LocalCalendar::now();
  // S is the start of today in local time.
  const int64_t S = *LocalCalendar::startOfDay(now);
  // ago(d) is 600 s after the start of the day d days back. For example, ago(1) is S - 86400 +
  // 600, which keeps each date clear of a day boundary.
  const auto ago = [&](int days) { return static_cast<int32_t>(S - int64_t{86'400} * days + 600); };
  auto ix = std::make_shared<FileIndex>();
  ix->appendVolumeRoots({volumeAt("/data"), volumeAt("/data/usb")});
  struct File {
    int vol;
    const char* folder;
    const char* name;
    int64_t size;
    int32_t mtime;
  };
  const File files[] = {
      {0, "docs", "Договор аренды.pdf", 2'000'000, ago(0)},
      {0, "docs", "Договор аренды (копия).pdf", 10'000, ago(3)},
      {0, "docs", "Договор поставки.pdf", 200'000'000, ago(40)},
      {0, "docs", "Договор аренды.docx", 50'000, ago(1)},
      {0, "docs", "аренды.txt", 1'000, ago(100)},
      {0, "photos", "IMG_2041_море.jpg", 3'000'000, ago(10)},
      {0, "photos", "IMG_2042_море.jpg", 4'000'000, ago(10)},
      {0, "photos", "IMG_море.jpg", 4'000'000, ago(10)},
      {0, "photos", "море.mp4", 50'000'000, ago(10)},
      {0, "photos", "IMG_3000_море.jpg", 500'000'000, ago(10)},
      {0, "photos", "IMG_1999_море.jpg", 5'000'000, ago(60)},
      {0, "photos", "договор.jpg", 500, ago(0)},
      {0, "photos", "Договор аренды скан.pdf", 1'500'000'000, ago(200)},
      {1, "backup", "Договор аренды.pdf", 5'000, ago(0)},
      {1, "backup", "IMG_7_море.png", 700, ago(92)},
  };
  // Each folder is merged once per volume, and its index, the entry count before the merge, is
  // kept as the parent for its files.
  std::map<std::pair<int, std::string>, int32_t> folders;
  for (const auto& f : files) {
    auto [it, fresh] = folders.try_emplace({f.vol, f.folder}, -1);
    if (fresh) {
      SubtreeBuilder d;
      d.add(-1, f.folder, true, 0, ago(5));
      it->second = static_cast<int32_t>(ix->count());
      ASSERT_TRUE(ix->merge(d, static_cast<uint8_t>(f.vol), ix->rootIndices[static_cast<size_t>(f.vol)]));
    }
    SubtreeBuilder b;
    b.add(-1, f.name, false, f.size, f.mtime);
    ASSERT_TRUE(ix->merge(b, static_cast<uint8_t>(f.vol), it->second));
  }
  svc->install(ix);

  struct Form {
    const char* text;
    FilterState state;
  };
  // Each state sets one or more sidebar choices. Buckets are given by number, and bigOld also
  // picks volume 0.
  FilterState folder, pdf, photosRecent, smallPdf, bigOld, allThree;
  folder.pathPrefix = "/data/docs";
  pdf.kind = FileKind::pdf;
  photosRecent.pathPrefix = "/data/photos";
  photosRecent.dateBucket = 3;
  smallPdf.kind = FileKind::pdf;
  smallPdf.sizeBucket = 0;
  bigOld.sizeBucket = 1;
  bigOld.dateBucket = 5;
  bigOld.volumeIndex = 0;
  allThree.kind = FileKind::image;
  allThree.sizeBucket = 1;
  allThree.dateBucket = 3;
  // The sidebar's size and date replace the typed ones: clearing them
  // brings the typed ones back.
  const Form forms[] = {
      {"договор аренды", {}},      {"договор !поставки", {}}, {"/^IMG_\\d+_море/", {}}, {"*.pdf", {}},
      {"", folder},                {"договор", pdf},          {"img", photosRecent},    {"аренды kind:document", pdf},
      {"договор size:>1mb", smallPdf}, {"date:week", bigOld}, {"море", allThree},       {"/море/ !IMG_2042", allThree},
  };
  // For every form, the facet counts are checked against real searches: each kind, size bucket 0
  // to 3, date bucket 0 to 5 and volume 0 to 1, each chosen on top of the form's own state.
  for (const auto& form : forms) {
    const auto answer = find(form.text, form.state, SortMode::relevance, 1000);
    const std::string label = std::string("«") + form.text + "»";
    EXPECT_FALSE(answer.facets.truncated) << label;
    // The total must match the row count. The limit of 1000 is above the number of files, so no
    // rows are cut.
    EXPECT_EQ(answer.facets.total, static_cast<int64_t>(answer.rows.size())) << label;
    // The count beside a choice is the number of rows choosing it gives.
    const auto check = [&](const std::string& what, const auto& counts, const auto& key, FilterState chosen) {
      const auto it = counts.find(key);
      const int64_t shown = it == counts.end() ? 0 : it->second;
      EXPECT_EQ(shown, static_cast<int64_t>(find(form.text, chosen, SortMode::relevance, 1000).rows.size()))
          << label << " " << what;
    };
    for (FileKind kind : FileKind::allCases()) {
      FilterState s = form.state;
      s.kind = kind;
      check(std::string("kind ") + std::string(kind.rawValue()), answer.facets.kinds, kind, s);
    }
    for (int b = 0; b < 4; ++b) {
      FilterState s = form.state;
      s.sizeBucket = b;
      check("size " + std::to_string(b), answer.facets.sizeBuckets, b, s);
    }
    for (int b = 0; b < 6; ++b) {
      FilterState s = form.state;
      s.dateBucket = b;
      check("date " + std::to_string(b), answer.facets.dateBuckets, b, s);
    }
    // The folder prefix is cleared before a volume is chosen, so the volume choice stands alone.
    for (int v = 0; v < 2; ++v) {
      FilterState s = form.state;
      s.pathPrefix.reset();
      s.volumeIndex = v;
      check("volume " + std::to_string(v), answer.facets.volumes, v, s);
    }
    // A "Любой" row shows the rows clearing its one choice gives.
    const auto checkAny = [&](const std::string& what, int64_t shown, auto FilterState::*field) {
      FilterState s = form.state;
      (s.*field).reset();
      EXPECT_EQ(shown, static_cast<int64_t>(find(form.text, s, SortMode::relevance, 1000).rows.size()))
          << label << " " << what;
    };
    checkAny("any kind", answer.facets.anyKind, &FilterState::kind);
    checkAny("any size", answer.facets.anySize, &FilterState::sizeBucket);
    checkAny("any date", answer.facets.anyDate, &FilterState::dateBucket);
  }
}
