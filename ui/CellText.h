#pragma once
// The texts of the result cells, made from a row's raw values. Names and
// paths are raw bytes; they become QStrings only here, for display, with
// invalid UTF-8 repaired to U+FFFD.
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace CellText {

QString display(std::string_view bytes);

// Tool tips are shown as rich text when they look like HTML: a name such as
// "<b>x" stays literal only when escaped.
QString plainToolTip(const QString& text);

// A byte count as a number, a blank and a unit of a 1024 step, formatted
// for Russian (comma, no grouping, at most one decimal, half to even):
// "1023 Б", "1,5 КБ", "1 МБ"; "—" for a negative count.
QString humanSize(int64_t bytes);

// A folder with the home folder shown as "~": home itself is "~", a folder
// below it "~/rest"; any other folder (also "/homer" beside "/home") whole.
QString folder(const std::string& folderPath, const std::string& home);

// The "dateFormatMode" setting, read afresh on every call (absent is 0).
int dateMode();

// A modification date in a date mode: 1 "dd.MM.yy", 2 relative to now in
// Russian ("5 минут назад"), anything else "dd.MM.yyyy HH:mm"; local time.
// "—" when absent. `now` (seconds since 1970) is for tests; absent means now.
QString date(std::optional<int64_t> secondsSince1970, int mode, std::optional<int64_t> now = std::nullopt);

// Formatters are kept between calls; this makes the next call build them
// anew, so a changed time zone (TZ) or locale is seen.
void refreshDateFormats();

}  // namespace CellText
