/*
 * Builds the spreadsheet text row by row, quoting text fields through appendQuoted and formatting
 * times through localTime, and writes it with an atomic replace. fileStamp and suggestedName use
 * the same local-time helper with a different pattern.
 */
#include "actions/CsvExport.h"

#include <cstdio>
#include <ctime>

#include "platform/Defaults.h"
#include "platform/Launcher.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace CsvExport {
namespace {

void appendQuoted(std::string& out, std::string_view raw) {
  // Repairing before quoting keeps the output valid UTF-8; each double quote is then written
  // twice.
  const std::string text = platform::repairUtf8(raw);
  out += '"';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// A moment in local time, written with plain printf conversions: ASCII
// digits in every locale, the year with at least four.
enum class Pattern { cell, stamp };
std::string localTime(int64_t t, Pattern pattern) {
  const time_t tt = static_cast<time_t>(t);
  tm p{};
  // A time that localtime_r cannot convert yields an empty cell or stamp.
  if (!localtime_r(&tt, &p)) return {};
  // The year is widened to long long before adding 1900, so a huge tm_year cannot overflow int.
  const long long year = 1900LL + p.tm_year;
  char buf[64];
  const int n = pattern == Pattern::cell
                    ? snprintf(buf, sizeof buf, "%02d.%02d.%04lld %02d:%02d", p.tm_mday, p.tm_mon + 1, year,
                               p.tm_hour, p.tm_min)
                    : snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02d-%02d", year, p.tm_mon + 1, p.tm_mday,
                               p.tm_hour, p.tm_min);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace

std::string text(const std::vector<ResultRow>& rows) {
  std::string out = "Имя;Папка;Размер;Изменён;Тип\n";
  for (const auto& r : rows) {
    appendQuoted(out, r.name);
    out += ';';
    appendQuoted(out, r.folder());
    out += ';';
    if (!r.isDir) out += std::to_string(r.size);
    out += ';';
    if (r.modified) out += localTime(*r.modified, Pattern::cell);
    out += ';';
    appendQuoted(out, r.kind.title());
    out += '\n';
  }
  return out;
}

std::string fileStamp(int64_t time) { return localTime(time, Pattern::stamp); }

std::string suggestedName(int64_t time) { return "Поиск " + fileStamp(time) + ".csv"; }

std::string save(const std::string& path, const std::vector<ResultRow>& rows) {
  // 0666 masked by the umask gives the mode an ordinary new file would get, e.g. 0644 under umask
  // 022.
  const int err = platform::writeFileAtomically(path, text(rows), 0666 & ~platform::fileCreationMask());
  return err ? platform::errorText(err) : std::string();
}

}  // namespace CsvExport
