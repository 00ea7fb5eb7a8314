/*
 * Tests the name helpers in actions: splitting a name at its last dot and rejoining it, numbering,
 * validity messages, rename suggestions, normalization-aware equality and keys, and number
 * formatting that cannot overflow. Most tests are tables of cases, and each assertion streams its
 * input so a failure names the case.
 */
#include "actions/Names.h"

#include <gtest/gtest.h>

#include <climits>

using namespace actions;

TEST(Names, BaseAndExtension) {
  struct Case {
    const char* name;
    const char* base;
    const char* ext;
  } cases[] = {
      {"report.pdf", "report", "pdf"}, {"archive.tar.gz", "archive.tar", "gz"}, {".bashrc", ".bashrc", ""},
      {"notes.", "notes.", ""},        {"v1. draft", "v1. draft", ""},         {"Отчёт 1.2", "Отчёт 1", "2"},
      {"noext", "noext", ""},          {"..", "..", ""},                        {"a\xFF.b\xFE", "a\xFF", "b\xFE"},
  };
  // The cases show that the last dot splits only when the base is non-empty and the extension is
  // non-empty with no space. ".bashrc", "notes." and "v1. draft" keep no extension, while "Отчёт
  // 1.2" gets "2". Invalid bytes split like any other byte.
  for (const auto& c : cases) {
    const NameParts p = splitName(c.name);
    EXPECT_EQ(p.base, c.base) << c.name;
    EXPECT_EQ(p.extension, c.ext) << c.name;
    // Joining must give back the exact input in every case, so splitName never drops or changes a
    // byte.
    EXPECT_EQ(joinName(p.base, p.extension), c.name);
  }
  // The number goes between the base and the extension, after a space, and a name without an
  // extension simply gets " 3" appended.
  EXPECT_EQ(numberedName("Отчёт.pdf", 2), "Отчёт 2.pdf");
  EXPECT_EQ(numberedName("Папка", 3), "Папка 3");
}

// validName returns nullopt for an acceptable name, or else the message to show.
TEST(Names, ValidName) {
  struct Case {
    std::string name;
    std::optional<std::string> why;
  } cases[] = {
      {"", "пустое имя"},
      {" \t\n\u00A0\u3000", "пустое имя"},
      {".", "недопустимое имя"},
      {" .. ", "недопустимое имя"},
      {"a/b", "имя не может содержать «/»"},
      {"/", "имя не может содержать «/»"},
      {std::string("a\0b", 3), "недопустимое имя"},
      {std::string(256, 'x'), "слишком длинное имя"},
      {std::string(255, 'x'), std::nullopt},
      {" leading and trailing ", std::nullopt},
      {".jpg", std::nullopt},
      {"\xFF\xFE", std::nullopt},
  };
  // Blank means only whitespace, counting non-breaking and ideographic spaces. "." and ".." are
  // rejected even with surrounding spaces, an embedded NUL is rejected, and the limit is 255
  // bytes. Leading and trailing spaces and invalid UTF-8 are otherwise accepted as typed.
  for (const auto& c : cases) EXPECT_EQ(validName(c.name), c.why) << c.name;
}

// suggestedName keeps the typed text when it ends in the current extension, ignoring case
// (Cyrillic included). Otherwise it appends that extension, so "photo.png" for "image.jpg" becomes
// "photo.png.jpg". Blank input comes back untouched, and a current name without an extension adds
// nothing.
TEST(Names, SuggestedName) {
  struct Case {
    const char* current;
    const char* typed;
    const char* result;
  } cases[] = {
      {"image.jpg", "photo", "photo.jpg"},       {"image.jpg", "photo.JPG", "photo.JPG"},
      {"image.jpg", "photo.png", "photo.png.jpg"}, {"Отчёт.pdf", "Отчёт 1.2", "Отчёт 1.2.pdf"},
      {"image.jpg", "   ", "   "},               {"image.jpg", "", ""},
      {"Makefile", "GNUmakefile", "GNUmakefile"}, {"ФОТО.ЖПГ", "снимок.жпг", "снимок.жпг"},
  };
  for (const auto& c : cases) EXPECT_EQ(suggestedName(c.current, c.typed), c.result) << c.current << " " << c.typed;
}

// sameName treats composed and decomposed forms as equal but stays case-sensitive, and nameKey
// also folds case.
TEST(Names, EqualityAndKeys) {
  const std::string composed = "\u0439";          // й
  const std::string decomposed = "\u0438\u0306";  // и + combining breve
  EXPECT_TRUE(sameName(composed + ".txt", decomposed + ".txt"));
  EXPECT_FALSE(sameName("a.txt", "A.txt"));
  EXPECT_FALSE(sameName("\xFF", "\xFE"));
  EXPECT_EQ(nameKey("ЙОД.TXT"), nameKey(decomposed + "од.txt"));
  // Invalid bytes are never repaired into one another.
  EXPECT_NE(nameKey("\xFF"), nameKey("\xFE"));
}

// twoDigits adds offset to start and zero-pads a non-negative sum to two digits. Negative sums are
// left unpadded, for example -12+3 gives "-9". The sum is formed beyond int64 range, so
// INT64_MAX+INT64_MAX prints as 18446744073709551614.
TEST(Names, NumbersNeverOverflow) {
  struct Case {
    int64_t start, offset;
    const char* text;
  } cases[] = {
      {1, 0, "01"},
      {99, 2, "101"},
      {-5, 0, "-5"},
      {-1, 1, "00"},
      {-12, 3, "-9"},
      {INT64_MAX, 1, "9223372036854775808"},
      {INT64_MAX, INT64_MAX, "18446744073709551614"},
      {INT64_MIN, 0, "-9223372036854775808"},
  };
  for (const auto& c : cases) EXPECT_EQ(twoDigits(c.start, c.offset), c.text) << c.start << "+" << c.offset;
}
