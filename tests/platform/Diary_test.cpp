/*
 * Tests the diary log and the memory-size formatter. The first log call must create the file with
 * mode 0600 and write an "HH:MM:SS message" line. Eight threads then write 1600 long lines at
 * once, and each line must read back whole. A message containing a line feed keeps it, an
 * unwritable path makes log simply return, and byte counts are formatted in binary units.
 */
#include "platform/Diary.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <sstream>
#include <thread>

#include "support/TempDir.h"

TEST(Diary, FirstLineCreatesPrivateFileAndLinesStayWhole) {
  TempDir dir;
  const std::string file = dir / "app.log";
  Diary::setPathForTesting(file);
  Diary::log("первая строка");
  struct stat st{};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // Only the permission bits are compared, so the file type bits don't matter; 0600 is owner read
  // and write alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string first = readFile(file);
  EXPECT_TRUE(std::regex_match(first, std::regex("[0-2][0-9]:[0-5][0-9]:[0-5][0-9] первая строка\n"))) << first;

  // Many threads at once: every line lands whole.
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      // Each line carries 300 x's, long enough that writes from two threads mixing inside one line
      // would break the regex match below.
      for (int k = 0; k < 200; ++k) Diary::log("поток " + std::to_string(t) + " " + std::string(300, 'x'));
    });
  for (auto& th : threads) th.join();
  Diary::log("две\nстроки");

  std::istringstream in(readFile(file));
  std::string line;
  int count = 0;
  const std::regex shape("[0-2][0-9]:[0-5][0-9]:[0-5][0-9] поток [0-7] x{300}");
  std::getline(in, line);  // the first line
  // The loop stops at 8 threads × 200 lines = 1600, so the final two-line message is left in
  // `line` for the checks that follow.
  while (std::getline(in, line) && count < 1600) {
    EXPECT_TRUE(std::regex_match(line, shape)) << line.substr(0, 40);
    ++count;
  }
  EXPECT_EQ(count, 1600);
  // substr(9) skips the eight-character time and the space after it.
  EXPECT_EQ(line.substr(9), "две");  // a line feed in a message is kept
  std::getline(in, line);
  EXPECT_EQ(line, "строки");
}

TEST(Diary, UnwritableLogIsSwallowed) {
  Diary::setPathForTesting("/proc/vantrel-no-such/app.log");
  Diary::log("потеряется");  // must simply return
}

TEST(Memory, FootprintUnits) {
  struct Case {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {1023, "1023 Б"}, {1024, "1 КБ"}, {1048575, "1024 КБ"}, {1048576, "1 МБ"}, {3221225472ull, "3 ГБ"},
  };
  // These cases sit at the unit boundaries: 1048575 is one byte short of 1 МБ, so it shows as 1024
  // КБ, and 3221225472 is 3 × 2^30.
  for (const auto& c : cases) EXPECT_EQ(Memory::format(c.bytes), c.text);
  EXPECT_NE(Memory::footprint(), "—");
  EXPECT_GT(Memory::footprintBytes(), 0);
}
