#pragma once
// The result list written out as a semicolon-separated file for a
// spreadsheet: UTF-8 without a byte-order mark, every line (the last one
// too) ending in a line feed, the header "Имя;Папка;Размер;Изменён;Тип",
// then one line per row in the given order:
//   "name";"folder";size;dd.MM.yyyy HH:mm;"kind title"
// The name, the folder and the kind's Russian title are quoted, with every
// double quote inside doubled and nothing else escaped (";" and line breaks
// stay inside the quotes). The size is plain decimal bytes, empty for a
// folder; the date is local time, empty when the row has none. Names and
// folders that are not valid UTF-8 get U+FFFD for the broken bytes, so the
// file is always valid UTF-8.
#include <cstdint>
#include <string>
#include <vector>

#include "service/Records.h"

namespace CsvExport {

std::string text(const std::vector<ResultRow>& rows);

// "yyyy-MM-dd HH-mm" of a moment (seconds since 1970) in local time, for
// the suggested file name.
std::string fileStamp(int64_t time);
// "Поиск " + fileStamp(time) + ".csv".
std::string suggestedName(int64_t time);

// Writes text(rows) to path: a temporary file beside it, flushed, then
// renamed over it, with mode 0666 less the process's umask. Returns "" on
// success, else the system's description of the error; an existing file at
// path is then left as it was.
std::string save(const std::string& path, const std::vector<ResultRow>& rows);

}  // namespace CsvExport
