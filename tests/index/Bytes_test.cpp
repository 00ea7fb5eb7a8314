#include "index/Bytes.h"

#include <gtest/gtest.h>

#include "platform/Text.h"

TEST(Bytes, LowercasingKeepsEveryByteCount) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"ABC xyz 09", "abc xyz 09"},
      {"ЁЖИК", "ёжик"},                       // Ё moves from U+0401 to U+0451
      {"ПРИВЕТ мир", "привет мир"},           // А-П and Р-Я ranges
      {"ÉÀÞ", "éàþ"},                          // Latin-1 capitals
      {"\xC3\x97", "\xC3\x97"},               // the multiplication sign stays
      {"ß", "ß"},                              // no capital to fold
      {"ΑΒΓ", "ΑΒΓ"},                          // Greek is not in the table
      {"Ґ", "ґ"},
      {"€ДОМ", "€дом"},                        // three-byte characters are copied
      {"\xC3" "A", "\xC3" "A"},                // a pair is copied as a pair, the A stays
      {"ab\xC3", "ab\xC3"},                    // a lead byte at the end is copied alone
      {"\xD0", "\xD0"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::string got = Bytes::lowercased(c.in);
    EXPECT_EQ(got, c.out) << c.in;
    EXPECT_EQ(got.size(), c.in.size()) << c.in;
  }
  std::vector<char> out{'x'};
  const std::string src = "ЁЖИК";
  EXPECT_TRUE(Bytes::appendLowercased(src.data(), src.size(), out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "xёжик");
}

TEST(Bytes, FindStaysInsideItsRange) {
  const std::string hay = "abcabcXYZ";
  EXPECT_FALSE(Bytes::find(hay, 0, 9, ""));
  EXPECT_FALSE(Bytes::find(hay, 3, 3, "a"));
  EXPECT_FALSE(Bytes::find(hay, 0, 2, "abc"));
  EXPECT_EQ(Bytes::find(hay, 0, 9, "abc"), 0u);
  EXPECT_EQ(Bytes::find(hay, 1, 9, "abc"), 3u);  // position counts in the whole haystack
  EXPECT_FALSE(Bytes::find(hay, 1, 5, "abc"));   // begins inside, ends after end
  EXPECT_EQ(Bytes::find(hay, 0, 100, "XYZ"), 6u);
}

TEST(Bytes, TableLowercasingIsFullWhereItSaysSo) {
  // Every one- and two-byte character the quick test accepts lowercases the
  // same way through the table as through full Unicode lowercasing.
  int accepted = 0;
  for (char32_t c = 0; c < 0x800; ++c) {
    std::string s;
    if (c < 0x80) {
      s = std::string(1, static_cast<char>(c));
    } else {
      s = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    const std::string word = "Ab" + s + "Z";
    if (!Bytes::lowercasedIsFull(word)) continue;
    ++accepted;
    EXPECT_EQ(Bytes::lowercased(word), platform::lowercaseFull(word)) << "U+" << std::hex << static_cast<int>(c);
  }
  EXPECT_GT(accepted, 128 + 64 + 96);  // ASCII, Latin-1 and the basic Cyrillic block at least
  for (const char* other : {"İ", "Σ", "ΑΣ", "Ѡ", "\xC3", "a\xFF", "ǅ"}) EXPECT_FALSE(Bytes::lowercasedIsFull(other)) << other;
}
