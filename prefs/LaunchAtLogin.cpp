/*
 * Manages the autostart desktop entry that starts this program at login: enable writes it with an
 * Exec line built from the running program's path, disable unlinks it, and isEnabled parses it
 * back. The program path and the removal go through function-local overrides that tests set, so
 * both can be replaced without the real executable or real file modes.
 */
#include "prefs/LaunchAtLogin.h"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/Defaults.h"
#include "platform/DesktopEntry.h"
#include "platform/Diary.h"
#include "platform/FileOps.h"
#include "platform/Paths.h"

namespace {

// A function-local static exists on first use, whatever the order of static initialization, so a
// test can set it at any time.
std::optional<std::string>& programOverride() {
  static std::optional<std::string> path;
  return path;
}

std::optional<std::string> programPath() {
  if (programOverride()) return programOverride();
  std::string buf(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
  // A result that fills the whole buffer may be truncated, so it counts as a failure just like an
  // error does.
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return std::nullopt;
  buf.resize(static_cast<size_t>(n));
  return buf;
}

std::function<int(const std::string&)>& removeOverride() {
  static std::function<int(const std::string&)> remove;
  return remove;
}

int removeFile(const std::string& path) {
  if (removeOverride()) return removeOverride()(path);
  // Returns errno rather than a flag so that disable can accept ENOENT.
  return unlink(path.c_str()) == 0 ? 0 : errno;
}

std::string autostartDir() { return platform::configHome() + "/autostart"; }

bool failEnable(const std::string& reason) {
  Diary::log("не удалось включить автозапуск: " + reason);
  return false;
}

}  // namespace

namespace LaunchAtLogin {

std::string entryPath() { return autostartDir() + "/vantrel.desktop"; }

void setProgramForTesting(std::optional<std::string> path) { programOverride() = std::move(path); }

void setRemoveForTesting(std::function<int(const std::string&)> remove) { removeOverride() = std::move(remove); }

bool isEnabled() {
  std::ifstream in(entryPath(), std::ios::binary);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  const auto entry = platform::DesktopEntry::parse(text.str(), {});
  // A file we cannot read as an entry still starts nothing.
  return entry && !entry->hidden;
}

bool enable() {
  const auto program = programPath();
  // The entry needs an absolute path, so an empty or relative one is refused before anything is
  // written.
  if (!program || program->empty() || program->front() != '/')
    return failEnable("не найден путь к программе");
  const auto exec = platform::execArgument(*program);
  if (!exec) return failEnable("путь к программе нельзя записать в файл автозапуска (в нём управляющий символ "
                               "или он не в UTF-8)");
  if (!platform::makeDirs(autostartDir(), 0700)) return failEnable("не удалось создать папку " + autostartDir());
  const std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Mivol\n"
      "Comment=Поиск файлов и папок по имени, пока вы печатаете\n"
      "Exec=" + *exec + "\n"
      "Icon=vantrel\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  if (const int err = platform::writeFileAtomically(entryPath(), text, 0644))
    return failEnable(platform::reasonText(err));
  return true;
}

bool disable() {
  const int err = removeFile(entryPath());
  // A missing entry already means start at login is off, so ENOENT counts as success.
  if (err == 0 || err == ENOENT) return true;
  Diary::log("не удалось выключить автозапуск: " + platform::reasonText(err));
  return false;
}

}  // namespace LaunchAtLogin
