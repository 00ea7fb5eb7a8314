#include "actions/RenameRule.h"

#include <gtest/gtest.h>

#include <climits>

using namespace actions;

TEST(RenameRule, NumberingStart) {
  struct Case {
    const char* text;
    int64_t start;
  } cases[] = {
      {"10", 10},
      {"+5", 5},
      {"-3", -3},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      // Not a number of this form: the start stays 1.
      {"", 1},
      {"abc", 1},
      {" 5", 1},
      {"5 ", 1},
      {"+", 1},
      {"-", 1},
      {"+-5", 1},
      {"--5", 1},
      {"++5", 1},
      {"1e3", 1},
      {"0x10", 1},
      {"5\n", 1},
      {"\xD9\xA1", 1},  // an Arabic-Indic one
      {"9223372036854775808", 1},
      {"-9223372036854775809", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(numberingStart(c.text), c.start) << '"' << c.text << '"';
}

TEST(RenameRule, ChoiceAndFallbacks) {
  // Numbering: "Файл " and 1 stand in for empty fields; the text as typed
  // otherwise.
  auto n = std::get<FileActions::Number>(renameRule(2, "", ""));
  EXPECT_EQ(n.base, "Файл ");
  EXPECT_EQ(n.start, 1);
  n = std::get<FileActions::Number>(renameRule(2, " Фото ", "abc"));
  EXPECT_EQ(n.base, " Фото ");
  EXPECT_EQ(n.start, 1);

  // Adding puts the text in front; the second field is not used.
  const auto a = std::get<FileActions::Add>(renameRule(1, "2024_", "ignored"));
  EXPECT_EQ(a.text, "2024_");
  EXPECT_TRUE(a.before);

  // Replace, also for a choice the pop-up does not have.
  for (int choice : {0, 7, -1}) {
    const auto r = std::get<FileActions::Replace>(renameRule(choice, "img", ""));
    EXPECT_EQ(r.find, "img");
    EXPECT_EQ(r.replaceWith, "");
  }
}
