/*
 * Checks FileKind's fixed list of ten cases with their positions and titles, the exact raw-value
 * lookup, and the extension table, which matches without regard to case and falls back to other.
 */
#include "index/FileKind.h"

#include <gtest/gtest.h>

TEST(FileKind, CasesRawValuesAndTitles) {
  const auto& all = FileKind::allCases();
  ASSERT_EQ(all.size(), 10u);
  EXPECT_EQ(all[0], FileKind::image);
  EXPECT_EQ(all[5], FileKind::folder);
  EXPECT_EQ(all[9], FileKind::other);
  for (uint8_t i = 0; i < 10; ++i) EXPECT_EQ(all[i].position(), i);
  EXPECT_EQ(FileKind(FileKind::folder).title(), "Папки");
  EXPECT_EQ(FileKind(FileKind::app).title(), "Приложения");
  EXPECT_EQ(FileKind::fromRawValue("folder"), FileKind(FileKind::folder));
  // Raw-value lookup is exact: no case folding, no trimming, and titles are not raw values.
  for (const char* bad : {"Folder", "Папки", "", "folder "}) EXPECT_FALSE(FileKind::fromRawValue(bad)) << bad;
  EXPECT_FALSE(FileKind::fromPosition(10));
}

TEST(FileKind, ExtensionTable) {
  EXPECT_EQ(FileKind::extensionMap().size(), 105u);
  struct Case {
    const char* ext;
    FileKind kind;
  } cases[] = {
      {"JPG", FileKind::image}, {"Jpg", FileKind::image}, {"jpg", FileKind::image},
      {"ts", FileKind::code},   {"TS", FileKind::code},   {"mts", FileKind::video},
      {"", FileKind::other},    {"tar.gz", FileKind::other}, {"unknown", FileKind::other},
      {"app", FileKind::app},   {"PDF", FileKind::pdf},   {"ipynb", FileKind::code},
      {"\u212Aey", FileKind::document},  // the Kelvin sign lowercases to k
  };
  // Only a single extension is looked up, so "tar.gz" falls back to other.
  for (const auto& c : cases) EXPECT_EQ(FileKind::kind(c.ext), c.kind) << c.ext;
}
