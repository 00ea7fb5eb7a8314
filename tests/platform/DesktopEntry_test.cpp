/*
 * fileUri percent-encodes a path into a file URI, and pathFromFileUri turns such a URI back into a
 * local path or refuses it. DesktopEntry::parse reads the main group of a desktop file and picks
 * the name through localeKeys. argvFor expands an entry's Exec line into one argument list for one
 * file, or returns nothing when the line cannot take the file that way.
 */
#include "platform/DesktopEntry.h"

#include <gtest/gtest.h>

#include "platform/FileUri.h"

namespace {

using Argv = std::optional<std::vector<std::string>>;

// The name and location are set so that the %c and %k codes have values to expand to.
platform::DesktopEntry entryWithExec(const std::string& exec) {
  platform::DesktopEntry e;
  e.name = "Редактор";
  e.exec = exec;
  e.location = "/usr/share/applications/ed.desktop";
  return e;
}

}  // namespace

TEST(FileUri, EveryByteOutsideTheUnreservedSetIsEncoded) {
  // Only letters, digits, "-", "_", ".", "~" and the "/" separators stay as they are; every other
  // byte, including "%" and bytes that are not UTF-8, becomes an uppercase %XX escape.
  const std::pair<std::string, std::string> cases[] = {
      {"/home/u/a b.txt", "file:///home/u/a%20b.txt"},
      {"/A-Z_a.z~0/9", "file:///A-Z_a.z~0/9"},
      {"/100%", "file:///100%25"},
      {"/#?;&=+,$()[]'\"`@:!*", "file:///%23%3F%3B%26%3D%2B%2C%24%28%29%5B%5D%27%22%60%40%3A%21%2A"},
      {"/ё", "file:///%D1%91"},
      {"/bad\xff\xfe", "file:///bad%FF%FE"},
      {"/line\nfeed", "file:///line%0Afeed"},
  };
  for (const auto& [path, uri] : cases) EXPECT_EQ(platform::fileUri(path), uri) << path;
}

TEST(FileUri, LocalPathComesBackByteForByte) {
  for (const std::string path : {"/home/u/a b.txt", "/100%", "/#?;&=+", "/ё/bad\xff\xfe", "/"})
    EXPECT_EQ(platform::pathFromFileUri(platform::fileUri(path)), path);
  // The scheme is matched in any case and a "localhost" host is accepted, but any other host, a
  // relative path, a broken or %00 escape, or another scheme gives nothing; a query and a fragment
  // are dropped.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"FILE://LocalHost/srv/a%20b", "/srv/a b"},
      {"file:/srv/x", "/srv/x"},
      {"file:///srv/x?query#frag", "/srv/x"},
      {"file://server/share", std::nullopt},
      {"file:relative", std::nullopt},
      {"file:///bad%2", std::nullopt},
      {"file:///bad%zz", std::nullopt},
      {"file:///nul%00byte", std::nullopt},
      {"http:///srv", std::nullopt},
      {"file://", std::nullopt},
  };
  for (const auto& [uri, path] : cases) EXPECT_EQ(platform::pathFromFileUri(uri), path) << uri;
}

TEST(DesktopEntry, ExecBecomesOneArgumentListForTheFile) {
  const std::string path = "/home/u/a b\"$(x);`y`\n-\xff.txt";
  const std::string uri = platform::fileUri(path);
  struct Case {
    std::string exec;
    Argv argv;
  };
  // %U and %u expand to the URI, while %F and %f expand to the path as one argument even with
  // quotes, $, backticks or newlines in it. %c gives the name, %k the location and %% a literal
  // percent sign. The deprecated codes vanish, a quoted empty string stays an argument, and
  // "--file=%f" joins the path onto its word.
  const Case cases[] = {
      {"gedit %U", std::vector<std::string>{"gedit", uri}},
      {"gedit %u", std::vector<std::string>{"gedit", uri}},
      {"gedit --new-window %F", std::vector<std::string>{"gedit", "--new-window", path}},
      {"\"/opt/My App/bin/app\" %f", std::vector<std::string>{"/opt/My App/bin/app", path}},
      {"app  --file=%f  ", std::vector<std::string>{"app", "--file=" + path}},
      {"app %c %k %f", std::vector<std::string>{"app", "Редактор", "/usr/share/applications/ed.desktop", path}},
      {"app 100%% %f", std::vector<std::string>{"app", "100%", path}},
      {"app \"a \\\"q\\\" \\$HOME \\\\ \\`x\\` 5%%\" %f",
       std::vector<std::string>{"app", "a \"q\" $HOME \\ `x` 5%", path}},
      {"app %d %D %n %N %v %m %f", std::vector<std::string>{"app", path}},
      {"app \"\" %f", std::vector<std::string>{"app", "", path}},
      {"app\t%f", std::vector<std::string>{"app", path}},
      // Not to be trusted with a file, or not able to take one.
      {"sh -c \"cat %f\"", std::nullopt},
      {"sh -c \"cat '%u'\"", std::nullopt},
      {"app", std::nullopt},
      {"app --new", std::nullopt},
      {"app %f %u", std::nullopt},
      {"app \"open %f", std::nullopt},
      {"app %z %f", std::nullopt},
      {"app %f %", std::nullopt},
      {"%f", std::nullopt},
      {"run-%f", std::nullopt},
      {"", std::nullopt},
  };
  // A file code inside a quoted shell command, no file code, two file codes, an unclosed quote, an
  // unknown code, a lone trailing "%", no program before the code, or "run-%f" all give nothing.
  for (const auto& c : cases) EXPECT_EQ(entryWithExec(c.exec).argvFor(path), c.argv) << c.exec;
}

TEST(DesktopEntry, IconAndTerminalCodes) {
  auto e = entryWithExec("app %i %f");
  EXPECT_EQ(e.argvFor("/f"), (Argv{{"app", "/f"}}));
  e.icon = "accessories-text-editor";
  // %i expands to "--icon" and the icon name only when an icon is set, and otherwise to nothing.
  EXPECT_EQ(e.argvFor("/f"), (Argv{{"app", "--icon", "accessories-text-editor", "/f"}}));
  e.terminal = true;
  // A terminal entry's argument list is prefixed with x-terminal-emulator and -e.
  EXPECT_EQ(e.argvFor("/f"), (Argv{{"x-terminal-emulator", "-e", "app", "--icon", "accessories-text-editor", "/f"}}));
}

TEST(DesktopEntry, ParsesTheMainGroupWithLocalizedName) {
  const std::string text =
      "# a comment\n"
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Text Editor\n"
      "Name[de]=Texteditor\n"
      "Name[ru]=Текстовый редактор\n"
      "Name[ru_RU]=Редактор текста\n"
      "Exec = ed\\s--new %f\n"
      "Exec=second --ignored %f\n"
      "TryExec=ed\n"
      "Icon=ed-icon\n"
      "MimeType=text/plain;text/x-csrc;;\n"
      "Terminal=true\r\n"
      "\n"
      "[Desktop Action new]\n"
      "Exec=ed --action %f\n"
      "Name[ru]=Не это\n";
  // The keys for ru_RU.UTF-8 are ru_RU then ru, so Name[ru_RU] wins over the other names. For
  // Exec, the spaces around "=" are trimmed, "\s" becomes a space and the first Exec key beats the
  // second. MimeType is split on ";" with the empty items dropped, the trailing CR is removed, and
  // keys in the action group are not read.
  const auto e = platform::DesktopEntry::parse(text, platform::localeKeys("ru_RU.UTF-8"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->name, "Редактор текста");
  EXPECT_EQ(e->exec, "ed --new %f");
  EXPECT_EQ(e->tryExec, "ed");
  EXPECT_EQ(e->icon, "ed-icon");
  EXPECT_EQ(e->mimeTypes, (std::vector<std::string>{"text/plain", "text/x-csrc"}));
  EXPECT_TRUE(e->terminal);
  EXPECT_FALSE(e->hidden);

  // ru_UA has no exact key and falls back to Name[ru], while an empty key list gives the plain
  // Name.
  EXPECT_EQ(platform::DesktopEntry::parse(text, platform::localeKeys("ru_UA"))->name, "Текстовый редактор");
  EXPECT_EQ(platform::DesktopEntry::parse(text, {})->name, "Text Editor");

  // Hidden counts whatever the rest says; other types and stray text are no applications.
  EXPECT_TRUE(platform::DesktopEntry::parse("[Desktop Entry]\nHidden=true\n", {})->hidden);
  // Hidden=true is enough on its own, whereas a type other than Application, keys before any group
  // header, or another group ahead of the main one each give nothing.
  EXPECT_FALSE(platform::DesktopEntry::parse("[Desktop Entry]\nType=Link\nURL=x\n", {}));
  EXPECT_FALSE(platform::DesktopEntry::parse("Type=Application\nExec=x %f\n", {}));
  EXPECT_FALSE(platform::DesktopEntry::parse("[Other]\nType=Application\n[Desktop Entry]\nExec=x %f\n", {}));
  // A name that is not UTF-8 is repaired for display.
  EXPECT_EQ(platform::DesktopEntry::parse("[Desktop Entry]\nType=Application\nName=a\xff\n", {})->name,
            "a\uFFFD");
}

TEST(DesktopEntry, LocaleKeysFromMostToLeastSpecific) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"ru_RU.UTF-8@latin", {"ru_RU@latin", "ru_RU", "ru@latin", "ru"}},
      {"ru_RU.UTF-8", {"ru_RU", "ru"}},
      {"ru", {"ru"}},
      {"", {}},
  };
  // The codeset is removed and the modifier is kept, giving the order lang_COUNTRY@MOD,
  // lang_COUNTRY, lang@MOD, lang; an empty locale gives no keys.
  for (const auto& [locale, keys] : cases) EXPECT_EQ(platform::localeKeys(locale), keys) << locale;
}
