/*
 * Tests LayoutFix::convert, which retypes text key for key between the Latin and Cyrillic keyboard
 * layouts, and the sizes of its two key tables.
 */
#include "index/LayoutFix.h"

#include <gtest/gtest.h>

namespace {

TEST(LayoutFix, ConvertsBothWays) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  };
  // The result is nullopt when no character changes. Characters without a counterpart, such as
  // "{", digits or "-", are kept as they are.
  const Case cases[] = {
      {"ghbdtn", "привет"},
      {"Ghbdtn", "Привет"},
      {"vjcrdf", "москва"},
      {"b.km", "июль"},
      {"руддщ", "hello"},
      {"РУДДЩ", "hello"},
      {"ёлка", "`krf"},
      {"Ёлка", "Ёkrf"},
      {"hello мир", "hello vbh"},
      {"a{", "ф{"},
      {"Q:", "Й:"},
      {"{}", std::nullopt},
      {"[]", std::nullopt},
      {"123", std::nullopt},
      {"", std::nullopt},
      {"2024-05", std::nullopt},
      // "й" spelled as "и" plus a combining breve is still the key of "q".
      {"\xd0\xb8\xcc\x86", "q"},
      {"bad\xff", "ифв\xef\xbf\xbd"},
  };
  // Invalid UTF-8 is read as U+FFFD and kept in the output.
  for (const auto& c : cases) EXPECT_EQ(LayoutFix::convert(c.in), c.out) << c.in;
}

TEST(LayoutFix, TableSizes) {
  EXPECT_EQ(LayoutFix::latinToCyrillic().size(), 58u);
  EXPECT_EQ(LayoutFix::cyrillicToLatin().size(), 59u);
  EXPECT_EQ(LayoutFix::cyrillicToLatin().at("х"), "[");
  EXPECT_EQ(LayoutFix::cyrillicToLatin().at("Й"), "q");
}

}  // namespace
