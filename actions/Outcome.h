#pragma once
// What the window shows after a file operation or an undo, worked out from
// the operation's Result: the short hint, the problems dialog, the progress
// line. Kept free of widgets so the texts can be tested without a window.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "actions/FileActions.h"

namespace actions {

struct Outcome {
  std::string hint;                   // empty: no hint
  std::string problemsTitle;          // empty: no problems dialog
  std::vector<std::string> problems;  // its lines (the dialog shows problemsText of them)
};

// After a batch or a rename: "Готово: N" (", пропущено: K" when items were
// skipped, also when nothing else was done), and "Не всё получилось" with
// the error lines.
Outcome afterOperation(const FileActions::Result& result);

// After an undo (nullopt: the stack was empty): "Отменено: N" and, for
// every step that failed, a line under "Не удалось отменить";
// "Отменять нечего" when there was nothing to undo.
Outcome afterUndo(const std::optional<FileActions::Result>& result);

// The informative text of the problems dialog: the first 8 lines, joined by
// line feeds.
std::string problemsText(const std::vector<std::string>& lines);

// The progress dialog's line: "Обработано <done> из <total> — <percent>%".
std::string progressText(int64_t done, int64_t total);

inline constexpr const char* kPreparingText = "Готовлю…";
inline constexpr const char* kStoppingText = "Останавливаю…";

// The title of the progress dialog of an undo: "Отменить «<group title>»", as
// the menu item that started it reads.
std::string undoDialogTitle(const std::string& groupTitle);

}  // namespace actions
