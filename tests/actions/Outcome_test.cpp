/*
 * Tests the texts shown after a file operation or an undo: the hint line, the problems title and
 * list, the progress line, the undo dialog title, and the problem listing cut to its first lines.
 */
#include "actions/Outcome.h"

#include <gtest/gtest.h>

using namespace actions;
using Result = FileActions::Result;
using Strings = std::vector<std::string>;

// The result's second member is the error list and its third is counted as skipped. The hint is
// empty only when nothing was done or skipped, and a problems title appears only when there are
// errors.
TEST(Outcome, AfterOperation) {
  struct Case {
    Result result;
    std::string hint, title;
  } cases[] = {
      {{3, {}, {}, {}}, "Готово: 3", ""},
      {{3, {}, {"a", "b"}, {}}, "Готово: 3, пропущено: 2", ""},
      // Only skipped items: still said, so the user learns why nothing moved.
      {{0, {}, {"a", "b"}, {}}, "Готово: 0, пропущено: 2", ""},
      {{0, {}, {}, {}}, "", ""},
      {{1, {"x: нет прав доступа"}, {}, {}}, "Готово: 1", "Не всё получилось"},
  };
  for (const auto& c : cases) {
    const Outcome o = afterOperation(c.result);
    EXPECT_EQ(o.hint, c.hint);
    EXPECT_EQ(o.problemsTitle, c.title);
    EXPECT_EQ(o.problems, c.result.errors);
  }
}

// With nothing to undo, a fixed hint is shown. A zero count gives an empty hint, but failures
// still get the title and list.
TEST(Outcome, AfterUndoShowsCountAndEveryFailure) {
  EXPECT_EQ(afterUndo(std::nullopt).hint, "Отменять нечего");
  const Outcome partly = afterUndo(Result{2, {"b.txt: имя снова занято"}, {}, {}});
  EXPECT_EQ(partly.hint, "Отменено: 2");
  EXPECT_EQ(partly.problemsTitle, "Не удалось отменить");
  EXPECT_EQ(partly.problems, (Strings{"b.txt: имя снова занято"}));
  const Outcome none = afterUndo(Result{0, {"a: имя занято"}, {}, {}});
  EXPECT_EQ(none.hint, "");
  EXPECT_EQ(none.problemsTitle, "Не удалось отменить");
}

// The percentage is truncated, so 2 of 3 gives 66, and a total of zero gives 0% rather than
// dividing.
TEST(Outcome, DialogTexts) {
  EXPECT_EQ(progressText(0, 4), "Обработано 0 из 4 — 0%");
  EXPECT_EQ(progressText(3, 4), "Обработано 3 из 4 — 75%");
  EXPECT_EQ(progressText(2, 3), "Обработано 2 из 3 — 66%");
  EXPECT_EQ(progressText(0, 0), "Обработано 0 из 0 — 0%");
  EXPECT_EQ(undoDialogTitle("Перенос"), "Отменить «Перенос»");
  Strings twelve;
  for (int i = 1; i <= 12; ++i) twelve.push_back("line " + std::to_string(i));
  // Of twelve lines only the first eight are kept, joined by newlines with no trailing one.
  EXPECT_EQ(problemsText(twelve), "line 1\nline 2\nline 3\nline 4\nline 5\nline 6\nline 7\nline 8");
}
