/*
 * Tests CsvExport's text, its file stamps and suggested names, and save. The text cases run under
 * a fixed three-hour zone so that local times are stable. The save case checks the file's mode
 * against the umask and the system's error text for each failing path. It also checks that a
 * failed save leaves the old file in place and no extra entry behind.
 */
#include "actions/CsvExport.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/Launcher.h"
#include "support/TempDir.h"

namespace {

// Local time three hours east of UTC all year, without the time-zone database.
class MoscowTime : public ::testing::Test {
 protected:
  // The previous TZ, if any, is kept so that TearDown can put it back or unset it; tzset makes the
  // local-time functions see each change.
  void SetUp() override {
    if (const char* tz = getenv("TZ")) saved_ = tz;
    // A POSIX zone string, which needs no zone rules file.
    setenv("TZ", "MSK-3", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// The name is whatever follows the last slash; the folder column is not set here, so the expected
// text shows it derived from path.
ResultRow row(std::string path, std::optional<int64_t> modified, int64_t size = 0, FileKind kind = FileKind::other,
              bool isDir = false) {
  ResultRow r;
  r.name = path.substr(path.rfind('/') + 1);
  r.path = std::move(path);
  r.modified = modified;
  r.size = size;
  r.kind = kind;
  r.isDir = isDir;
  return r;
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> out;
  // Skips "." and ".." and returns the names sorted; the list is empty when the folder cannot be
  // opened.
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d))
      if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") out.emplace_back(e->d_name);
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST_F(MoscowTime, RowsBecomeTheExactBytes) {
  const std::vector<ResultRow> rows = {
      row("/Users/u/Docs/report.pdf", 1715943780, 512, FileKind::pdf),
      row("/Users/u/Docs", 1672617840, 4096, FileKind::folder, true),
      row("/srv/no-date.bin", std::nullopt, 0),
      row("/srv/a\"b", 946673940, 7, FileKind::document),
      row("/srv/x;y\nz.txt", 0, 1234567890123, FileKind::code),
      row("/d\xfe/\xff.txt", std::nullopt, 1, FileKind::image),
  };
  // Fields are separated by semicolons. Every text field is quoted, with an inner quote doubled as
  // in a""b. Numbers are bare, and a folder's size and a missing date are empty fields. Timestamp
  // 0 prints as 03:00, the zone's offset. Invalid bytes become EF BF BD, the UTF-8 form of U+FFFD.
  const std::string expected =
      "Имя;Папка;Размер;Изменён;Тип\n"
      "\"report.pdf\";\"/Users/u/Docs\";512;17.05.2024 14:03;\"PDF\"\n"
      "\"Docs\";\"/Users/u\";;02.01.2023 03:04;\"Папки\"\n"
      "\"no-date.bin\";\"/srv\";0;;\"Другое\"\n"
      "\"a\"\"b\";\"/srv\";7;31.12.1999 23:59;\"Документы\"\n"
      "\"x;y\nz.txt\";\"/srv\";1234567890123;01.01.1970 03:00;\"Код\"\n"
      "\"\xEF\xBF\xBD.txt\";\"/d\xEF\xBF\xBD\";1;;\"Изображения\"\n";
  EXPECT_EQ(CsvExport::text(rows), expected);
  // With no rows the header line is still written.
  EXPECT_EQ(CsvExport::text({}), "Имя;Папка;Размер;Изменён;Тип\n");
}

TEST_F(MoscowTime, SuggestedNameCarriesTheLocalStamp) {
  EXPECT_EQ(CsvExport::fileStamp(1715943780), "2024-05-17 14-03");
  EXPECT_EQ(CsvExport::suggestedName(946673940), "Поиск 1999-12-31 23-59.csv");
}

TEST(CsvSave, WritesAtomicallyWithTheUmaskAndKeepsTheOldFileOnFailure) {
  TempDir dir;
  const std::vector<ResultRow> rows = {row("/a/b.txt", std::nullopt, 3)};
  // Under umask 027 the expected mode is 0640, that is 0666 with the 027 bits removed.
  const mode_t savedMask = umask(027);
  dir.write("out.csv", "old");
  // An empty string means success; the old content is replaced whole.
  EXPECT_EQ(CsvExport::save(dir / "out.csv", rows), "");
  EXPECT_EQ(readFile(dir / "out.csv"), CsvExport::text(rows));
  struct stat st{};
  ASSERT_EQ(stat((dir / "out.csv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  umask(savedMask);

  // A folder in the way, a missing folder: the system's text, nothing changed, no stray file.
  dir.write("taken.csv/inside", "keep");
  // A folder at the target name makes save fail with the system's text for EISDIR, and the
  // folder's contents stay.
  EXPECT_EQ(CsvExport::save(dir / "taken.csv", rows), platform::errorText(EISDIR));
  EXPECT_EQ(readFile(dir / "taken.csv/inside"), "keep");
  EXPECT_EQ(CsvExport::save(dir / "missing/out.csv", rows), platform::errorText(ENOENT));
  // Only out.csv and taken.csv remain, so neither failing save left a temporary file in the
  // folder.
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"out.csv", "taken.csv"}));

  // The superuser bypasses permission checks, so the read-only folder would not make the save
  // fail.
  if (geteuid() != 0) {  // permissions do not stop the superuser
    chmod(dir.path().c_str(), 0555);
    // With the folder read-only, even an empty export is refused with EACCES, and the earlier file
    // keeps its rows.
    EXPECT_EQ(CsvExport::save(dir / "out.csv", {}), platform::errorText(EACCES));
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(readFile(dir / "out.csv"), CsvExport::text(rows));
  }
}
