#pragma once
// Moving the settings to another computer through a file: a JSON object
// with "version" 2 and one member per transfer key that has a value.
//
// Import stores a member only when its value has the key's type (a Boolean,
// an integer, a list of strings, a dictionary of string lists, the saved
// searches as Base64 of a saved-search list); a member of the wrong type is
// skipped and named, the rest is imported. A null member counts as absent.
// Keys the file lacks keep their values; other members ("version" among
// them) are ignored. Text that is not UTF-8 (a path, say) travels in the
// store's reversible form and comes back byte for byte.
//
// Main thread; the caller shows the texts as the settings window's dialogs.
#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Defaults;
}

namespace SettingsTransfer {

// The settings a file carries, in this order.
const std::vector<std::string>& transferKeys();
// Whether a transfer key is stored as data (the file carries Base64 text).
bool isDataKey(const std::string& key);

// The suggested file name.
inline constexpr char fileName[] = "Mivol — настройки.json";
// Largest file read; a larger one is no settings file.
inline constexpr size_t maxFileBytes = 1 << 20;

// The file's object, taken from the store now.
nlohmann::json exportObject(const platform::Defaults& store);
// The object as pretty-printed JSON text; nothing when it cannot be made.
std::optional<std::string> toText(const nlohmann::json& object);
// exportObject() as that text.
std::optional<std::string> exportText(const platform::Defaults& store);
// Writes the text to the path atomically (mode 0666 less the umask).
// Nothing on success, else the reason.
std::optional<std::string> writeFile(const std::string& path, const std::string& text);

struct ImportResult {
  // The transfer error's text when nothing was changed.
  std::optional<std::string> error;
  // The keys skipped for a value of the wrong type, in key order.
  std::vector<std::string> skipped;
  // The one alert text for them: "Повреждён раздел «a», «b» — настройки с
  // ним пропущены."
  std::string skippedText() const;
};

// Reads the file (a regular file of at most maxFileBytes, never waited on)
// and stores what it may. Text nested deeper than any settings file is no
// settings file.
ImportResult importFile(const std::string& path, platform::Defaults& store);
ImportResult importText(std::string_view text, platform::Defaults& store);

// After an import: the running application follows the new values at once
// (exclusion rules, theme, taskbar entry, then the columns, appearance and
// hot-key notifications, each once). The tray icon and the page itself are
// the settings window's part.
void followImport();

// The texts of the transfer errors.
inline constexpr char exportFailedText[] = "Не удалось собрать настройки в файл.";
inline constexpr char writeFailedText[] = "Не удалось записать файл настроек:\n";
inline constexpr char readFailedText[] = "Не удалось прочитать файл настроек.";
inline constexpr char notSettingsText[] = "Файл не похож на настройки Mivol — проверьте, какой файл выбран.";

}  // namespace SettingsTransfer
