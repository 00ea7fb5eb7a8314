#pragma once
// The rule of a batch rename as the batch-rename dialog gives it: the chosen
// item of its pop-up and the two fields exactly as typed.
#include <cstdint>
#include <string>
#include <string_view>

#include "actions/FileActions.h"

namespace actions {

// The pop-up's items, in their order.
enum class RenameChoice { replace = 0, add = 1, number = 2 };

// The first number of a numbering: a decimal integer with an optional "+" or
// "-" and nothing else (no blanks); 1 when the text is empty, is not such a
// number or does not fit 64 bits.
int64_t numberingStart(std::string_view text);

// "Нумерация": the first field is the base ("Файл " when empty), the second
// the start. "Добавить текст": the first field goes in front of each name.
// "Заменить текст" (and anything else): the first field is replaced by the
// second.
FileActions::RenameMode renameRule(int choice, const std::string& first, const std::string& second);

}  // namespace actions
