#pragma once
// One application entry of a freedesktop ".desktop" file, read as far as
// opening a file with it needs, and its Exec line turned into the argument
// list that opens one file. No shell is involved: the argument list goes to
// launchDetached as it is.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct DesktopEntry {
  std::string name;  // Name in the best language at hand, valid UTF-8
  std::string exec;  // Exec with the string escapes undone, quoting still in place
  std::string tryExec;
  std::string icon;
  std::vector<std::string> mimeTypes;
  bool terminal = false;
  bool hidden = false;
  std::string location;  // the file the entry came from (for %k)

  // Reads the [Desktop Entry] group of a file's text. Nothing when there is
  // no such group or its Type is not Application. languages lists the locale
  // keys to prefer for Name, best first (localeKeys); without a match the
  // plain Name serves.
  static std::optional<DesktopEntry> parse(std::string_view text, const std::vector<std::string>& languages);

  // The arguments that open the file at path (absolute, raw bytes) with this
  // entry. Exec is split at blanks outside double quotes; inside them "\"",
  // "\`", "\$" and "\\" stand for the character. Field codes: %f and %F give
  // the path, %u and %U its file URI, each as one argument (or inside the
  // argument they stand in); %i gives "--icon" and the icon when there is
  // one; %c the name, %k the entry's file, %% a "%"; the deprecated %d %D
  // %n %N %v %m give nothing. A Terminal entry runs under
  // "x-terminal-emulator -e".
  // Nothing when the entry cannot be trusted with a file: no Exec, an open
  // quote, an unknown field code, no file code or more than one, a field code
  // inside quotes (as in sh -c "... %f", where a shell would read the name)
  // or in the program itself (the file would be run, not opened).
  std::optional<std::vector<std::string>> argvFor(const std::string& path) const;

  // True when TryExec is empty or names a program findProgram finds.
  bool tryExecFound() const;
};

// One argument written for an Exec line as the file stores it: in double
// quotes, with "\"", "`", "$" and "\\" escaped inside them, "%" doubled, and
// every backslash doubled once more for the string syntax of the file, so
// parse() and argvFor() give the argument back byte for byte. Nothing when
// the argument holds a control character (a line feed would end the line)
// or is not UTF-8 (a desktop file is UTF-8 text).
std::optional<std::string> execArgument(std::string_view arg);

// The items of a list value of a desktop file or a mimeapps.list ("a;b;"):
// split at sep, blanks around each item trimmed, empty items dropped.
std::vector<std::string> splitList(std::string_view value, char sep = ';');

// The locale keys of a localized value for a locale name, best first:
// "ru_RU.UTF-8@mod" gives ru_RU@mod, ru_RU, ru@mod, ru; "ru" gives ru.
std::vector<std::string> localeKeys(std::string_view locale);

}  // namespace platform
