/*
 * Derives the window's texts from a FileActions::Result: an Outcome with its hint and problems
 * dialog for a finished operation or undo, plus the problems dialog's text, the progress line and
 * the undo dialog's title.
 */
#include "actions/Outcome.h"

namespace actions {

Outcome afterOperation(const FileActions::Result& result) {
  Outcome o;
  // A batch that only skipped items still gets a hint: with done 0 and 2 skipped the hint is
  // "Готово: 0, пропущено: 2".
  if (result.done > 0 || !result.skipped.empty()) {
    o.hint = "Готово: " + std::to_string(result.done);
    if (!result.skipped.empty()) o.hint += ", пропущено: " + std::to_string(result.skipped.size());
  }
  if (!result.errors.empty()) {
    o.problemsTitle = "Не всё получилось";
    o.problems = result.errors;
  }
  return o;
}

Outcome afterUndo(const std::optional<FileActions::Result>& result) {
  Outcome o;
  if (!result) {
    o.hint = "Отменять нечего";
    return o;
  }
  // An undo that restored nothing gets no hint, but its errors still fill the problems dialog.
  if (result->done > 0) o.hint = "Отменено: " + std::to_string(result->done);
  if (!result->errors.empty()) {
    o.problemsTitle = "Не удалось отменить";
    o.problems = result->errors;
  }
  return o;
}

std::string problemsText(const std::vector<std::string>& lines) {
  std::string out;
  // Lines after the eighth are dropped. An empty vector gives an empty string.
  for (size_t i = 0; i < lines.size() && i < 8; ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

std::string progressText(int64_t done, int64_t total) {
  // A total below 1 gives 0% rather than dividing by it. The percentage is truncated: 2 of 3 gives
  // 66.
  const int64_t percent = total < 1 ? 0 : static_cast<int64_t>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
  return "Обработано " + std::to_string(done) + " из " + std::to_string(total) + " — " + std::to_string(percent) + "%";
}

std::string undoDialogTitle(const std::string& groupTitle) { return "Отменить «" + groupTitle + "»"; }

}  // namespace actions
