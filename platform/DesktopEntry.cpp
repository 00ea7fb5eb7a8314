/*
 * Turns a desktop entry file into a DesktopEntry and builds the argument vector that opens one
 * file with it. parse reads only the [Desktop Entry] group, picks the first localized Name whose
 * key matches the given languages in order (localeKeys builds such keys from a locale), and undoes
 * the string escapes. argvFor then applies the Exec quoting and field-code rules to that text.
 * execArgument quotes a text for an Exec line so that unescape followed by argvFor gives the same
 * text back.
 */
#include "platform/DesktopEntry.h"

#include <map>

#include "platform/FileUri.h"
#include "platform/Launcher.h"
#include "platform/Text.h"

namespace platform {
namespace {

// Carriage returns are stripped only at the end, so a line ending in CRLF reads like one ending in
// LF.
std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The escapes of a string value: \s \n \t \r \\. Any other backslash stays,
// for the Exec quoting rule that is applied afterwards.
std::string unescape(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    // A backslash as the last character is kept as it is.
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    switch (v[i + 1]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      // For \" this appends the backslash now and the quote on the next pass, so argvFor still
      // sees the \" it unquotes.
      default: out += v[i]; continue;  // keep the backslash, read the next char normally
    }
    ++i;
  }
  return out;
}

bool isFieldCodeLetter(char c) {
  return std::string_view("fFuUdDnNickvm").find(c) != std::string_view::npos;
}

}  // namespace

// The escaping has two layers that argvFor undoes in turn. For a"b the file gets "a\\"b"; unescape
// turns that into "a\"b", and argvFor's quoting rule gives a"b. A backslash becomes four, then
// two, then one. Control characters and text that is not UTF-8 give nothing.
std::optional<std::string> execArgument(std::string_view arg) {
  if (!isValidUtf8(arg)) return std::nullopt;
  std::string out = "\"";
  for (const char c : arg) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return std::nullopt;
    switch (c) {
      case '"':
      case '`':
      case '$': out += "\\\\"; out += c; break;  // the quoting backslash, doubled for the file
      case '\\': out += "\\\\\\\\"; break;
      case '%': out += "%%"; break;
      default: out += c; break;
    }
  }
  out += '"';
  return out;
}

std::vector<std::string> splitList(std::string_view v, char sep) {
  std::vector<std::string> out;
  size_t i = 0;
  // Using <= means the text after the last separator is read too, even when it is empty. Blank
  // items are dropped, so "text/plain;;image/png;" gives two items.
  while (i <= v.size()) {
    size_t j = v.find(sep, i);
    if (j == std::string_view::npos) j = v.size();
    const std::string_view item = trimBlanks(v.substr(i, j - i));
    if (!item.empty()) out.emplace_back(item);
    i = j + 1;
  }
  return out;
}

// The keys go from the most specific to the least. For example, "sr_RS.UTF-8@latin" gives
// sr_RS@latin, sr_RS, sr@latin and sr. The encoding is dropped, the country keeps its "_" and the
// modifier keeps its "@". An empty language gives no keys.
std::vector<std::string> localeKeys(std::string_view locale) {
  std::string_view modifier;
  if (const size_t at = locale.find('@'); at != std::string_view::npos) {
    modifier = locale.substr(at);
    locale = locale.substr(0, at);
  }
  if (const size_t dot = locale.find('.'); dot != std::string_view::npos) locale = locale.substr(0, dot);
  std::string_view lang = locale;
  std::string_view country;
  if (const size_t us = locale.find('_'); us != std::string_view::npos) {
    lang = locale.substr(0, us);
    country = locale.substr(us);
  }
  std::vector<std::string> keys;
  if (lang.empty()) return keys;
  if (!country.empty() && !modifier.empty()) keys.push_back(std::string(lang) + std::string(country) + std::string(modifier));
  if (!country.empty()) keys.push_back(std::string(lang) + std::string(country));
  if (!modifier.empty()) keys.push_back(std::string(lang) + std::string(modifier));
  keys.emplace_back(lang);
  return keys;
}

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view text, const std::vector<std::string>& languages) {
  // key (with its [locale] part) -> raw value; the first occurrence wins.
  std::map<std::string, std::string, std::less<>> values;
  bool inGroup = false;
  bool sawGroup = false;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find('\n', i);
    if (j == std::string_view::npos) j = text.size();
    std::string_view line = trimBlanks(text.substr(i, j - i));
    i = j + 1;
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Groups that come before the main group are skipped, and the first header after it ends the
      // scan.
      if (inGroup) break;  // only the main group matters
      inGroup = line == "[Desktop Entry]";
      sawGroup = sawGroup || inGroup;
      continue;
    }
    if (!inGroup) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trimBlanks(line.substr(0, eq));
    values.emplace(std::string(key), std::string(trimBlanks(line.substr(eq + 1))));
  }
  if (!sawGroup) return std::nullopt;
  const auto get = [&](std::string_view key) -> std::string {
    const auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
  };
  DesktopEntry e;
  e.hidden = get("Hidden") == "true";
  // A hidden entry is returned whatever its Type.
  if (get("Type") != "Application" && !e.hidden) return std::nullopt;
  std::string name;
  // An empty localized Name also falls back to the plain Name below.
  for (const auto& lang : languages) {
    const auto it = values.find("Name[" + lang + "]");
    if (it != values.end()) {
      name = it->second;
      break;
    }
  }
  if (name.empty()) name = get("Name");
  e.name = repairUtf8(unescape(name));
  e.exec = unescape(get("Exec"));
  e.tryExec = unescape(get("TryExec"));
  e.icon = unescape(get("Icon"));
  e.mimeTypes = splitList(get("MimeType"));
  e.terminal = get("Terminal") == "true";
  return e;
}

std::optional<std::vector<std::string>> DesktopEntry::argvFor(const std::string& path) const {
  std::vector<std::string> out;
  // programAt is the index of the Exec program's own word, after any terminal prefix. The checks
  // below look at that word, not at the prefix.
  if (terminal) out = {"x-terminal-emulator", "-e"};
  const size_t programAt = out.size();
  std::string cur;
  bool inArg = false;  // cur holds an argument, even an empty quoted one
  bool quoted = false;
  int fileCodes = 0;
  const std::string_view s = exec;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const char next = i + 1 < s.size() ? s[i + 1] : '\0';
    // Inside quotes only the four escapes and %% are read. A file code here is refused instead of
    // expanded.
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && (next == '"' || next == '`' || next == '$' || next == '\\')) {
        cur += next;
        ++i;
      } else if (c == '%' && next == '%') {
        cur += '%';
        ++i;
      } else if (c == '%' && isFieldCodeLetter(next)) {
        return std::nullopt;  // whatever reads this argument would read the name as code
      } else {
        cur += c;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inArg) out.push_back(std::move(cur));
      cur.clear();
      inArg = false;
      continue;
    }
    if (c == '"') {
      quoted = true;
      inArg = true;
      continue;
    }
    if (c != '%') {
      cur += c;
      inArg = true;
      continue;
    }
    // This skips the code letter. When a "%" ends the text, next is '\0' and the switch refuses
    // it.
    ++i;
    // The code is standalone when the "%" starts a new argument and the letter ends it. Only then
    // does %i expand, into two arguments: --icon and the icon. In any other position it expands to
    // nothing.
    const bool standalone = !inArg && (i + 1 >= s.size() || s[i + 1] == ' ' || s[i + 1] == '\t' || s[i + 1] == '\n');
    const bool inProgram = out.size() == programAt;
    switch (next) {
      case '%': cur += '%'; inArg = true; break;
      case 'f':
      case 'F':
      case 'u':
      case 'U':
        // A file code in the program word would let the file name pick the program.
        if (inProgram) return std::nullopt;
        ++fileCodes;
        cur += (next == 'f' || next == 'F') ? path : fileUri(path);
        inArg = true;
        break;
      case 'i':
        if (standalone && !icon.empty()) {
          out.emplace_back("--icon");
          cur += icon;
          inArg = true;
        }
        break;
      case 'c': cur += name; inArg = true; break;
      case 'k': cur += location; inArg = true; break;
      case 'd':
      case 'D':
      case 'n':
      case 'N':
      case 'v':
      case 'm': break;
      default: return std::nullopt;  // an unknown code or a lone "%" at the end
    }
  }
  if (quoted) return std::nullopt;
  if (inArg) out.push_back(std::move(cur));
  // Exactly one file code is allowed. "viewer %f %u" and a plain "viewer" both give nothing, and
  // so does an empty program word such as "".
  if (fileCodes != 1 || out.size() <= programAt || out[programAt].empty()) return std::nullopt;
  return out;
}

// An empty TryExec counts as found.
bool DesktopEntry::tryExecFound() const { return tryExec.empty() || !findProgram(tryExec).empty(); }

}  // namespace platform
