/*
 * Exports the settings store as a versioned JSON object and imports such text back, one key at a
 * time. The kKeys table drives both directions. On export, exportObject copies each stored value
 * in the store's file form. On import, importText looks up each name in the parsed document, turns
 * the member back from file form, and stores it only if checked accepts its type. A member of the
 * wrong type is named in ImportResult::skipped, and the other members are still imported. After an
 * import, followImport makes the running application pick up the new values.
 */
#include "settings/SettingsTransfer.h"

#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "actions/QueryLists.h"
#include "indexing/Exclusions.h"
#include "platform/Defaults.h"
#include "platform/FileOps.h"
#include "platform/Paths.h"
#include "prefs/ChangeNotifications.h"
#include "ui/AppTheme.h"
#include "ui/WindowSystem.h"

namespace {

// The shape a key's value must have on import; checked() tests one case per kind.
enum class Type { boolean, integer, strings, savedSearches, stringLists };

struct Key {
  const char* name;
  Type type;
};

// The order here is the export order and the import order, and so also the order of
// ImportResult::skipped.
const Key kKeys[] = {
    {"hideAfterOpen", Type::boolean},     {"hideOnBlur", Type::boolean},
    {"showRecentFiles", Type::boolean},   {"showDockIcon", Type::boolean},
    {"showMenuBarIcon", Type::boolean},   {"indexNetworkVolumes", Type::boolean},
    {"userExcludedNames", Type::strings}, {"userExcludedPaths", Type::strings},
    {"recentQueries", Type::strings},     {"savedSearches", Type::savedSearches},
    {"themeMode", Type::integer},         {"resultTextSize", Type::integer},
    {"dateFormatMode", Type::integer},    {"resultLimit", Type::integer},
    {"hotkeyMode", Type::integer},        {"col.folder", Type::boolean},
    {"col.size", Type::boolean},          {"col.date", Type::boolean},
    {"col.kind", Type::boolean},          {"excludedVolumes", Type::strings},
    {"sendInstallStats", Type::boolean},  {"pauseIndexUpdates", Type::boolean},
    {"networkIndexPaths", Type::stringLists},
};

// An empty array counts as a string list, because the loop finds nothing to reject.
bool isStringList(const nlohmann::json& v) {
  if (!v.is_array()) return false;
  for (const auto& e : v)
    if (!e.is_string()) return false;
  return true;
}

// The value to store for a member, or nothing when it has the wrong type.
std::optional<nlohmann::json> checked(Type type, nlohmann::json v) {
  switch (type) {
    case Type::boolean:
      if (v.is_boolean()) return v;
      break;
    case Type::integer:
      // Signed integers pass as they are. An unsigned one passes only if it fits int64_t, so
      // 9223372036854775807 is kept and 9223372036854775808 is rejected. A floating-point value
      // such as 3.0 fails is_number_integer.
      if (v.is_number_integer() &&
          (!v.is_number_unsigned() || v.get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max())))
        return v;
      break;
    case Type::strings:
      if (isStringList(v)) return v;
      break;
    case Type::stringLists:
      // Each member maps a mount to a list of strings. An empty object passes, and one bad list
      // rejects the whole value.
      if (!v.is_object()) break;
      for (const auto& [mount, list] : v.items())
        if (!isStringList(list)) return std::nullopt;
      return v;
    case Type::savedSearches: {
      // Base64 text (strict: no blanks, no line breaks) of a saved-search list.
      if (!v.is_string()) break;
      // An empty result means the text did not decode, and the member is skipped.
      const auto bytes = platform::base64Decode(v.get<std::string>());
      if (!bytes) break;
      // The bytes must also decode as a saved-search list; only the success of that check is used
      // here.
      if (!QueryLists::tryDecode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())))
        break;
      // The stored value is the decoded bytes encoded again, not the text as it came in.
      return platform::base64Encode(*bytes);
    }
  }
  return std::nullopt;
}

}  // namespace

namespace SettingsTransfer {

const std::vector<std::string>& transferKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> out;
    for (const Key& k : kKeys) out.emplace_back(k.name);
    return out;
  }();
  return keys;
}

bool isDataKey(const std::string& key) { return key == "savedSearches"; }

nlohmann::json exportObject(const platform::Defaults& store) {
  nlohmann::json out = nlohmann::json::object();
  // Carried for the file's reader; importText ignores this member.
  out["version"] = 2;
  for (const Key& k : kKeys)
    if (auto v = store.value(k.name)) out[k.name] = platform::Defaults::fileForm(*v);
  return out;
}

std::optional<std::string> toText(const nlohmann::json& object) {
  // dump throws on a string that is not valid UTF-8, and that case yields nothing.
  try {
    return object.dump(2) + "\n";
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> exportText(const platform::Defaults& store) { return toText(exportObject(store)); }

std::optional<std::string> writeFile(const std::string& path, const std::string& text) {
  // The usual 0666 masked by the process's creation mask; for example, a mask of 022 gives 0644.
  const int err = platform::writeFileAtomically(path, text, 0666 & ~platform::fileCreationMask());
  // Zero means the file was written; any other code becomes readable text for the dialog.
  if (err == 0) return std::nullopt;
  return platform::reasonText(err);
}

std::string ImportResult::skippedText() const {
  std::string joined;
  // The first name gets no separator, so with the outer guillemets the keys a and b read «a», «b».
  for (const auto& key : skipped) joined += (joined.empty() ? "" : "», «") + key;
  return "Повреждён раздел «" + joined + "» — настройки с ним пропущены.";
}

ImportResult importText(std::string_view text, platform::Defaults& store) {
  ImportResult result;
  auto parsed = platform::parseSettingsText(text);
  // Text that does not parse as a settings document leaves the store untouched.
  if (!parsed) {
    result.error = notSettingsText;
    return result;
  }
  nlohmann::json& doc = *parsed;
  for (const Key& k : kKeys) {
    auto it = doc.find(k.name);
    // A missing or null member leaves the stored value as it is.
    if (it == doc.end() || it->is_null()) continue;
    nlohmann::json member = std::move(*it);
    // Undoes the reversible file form before the type check, so the check sees the value the store
    // will hold.
    platform::Defaults::fromFileForm(member);
    if (auto value = checked(k.type, std::move(member)))
      store.set(k.name, std::move(*value));
    else
      result.skipped.emplace_back(k.name);
  }
  return result;
}

ImportResult importFile(const std::string& path, platform::Defaults& store) {
  const auto file = platform::readRegularFile(path, maxFileBytes);
  switch (file.status) {
    case platform::FileText::Status::read: return importText(file.text, store);
    // An oversized file is reported as not being a settings file, not as a read failure.
    case platform::FileText::Status::tooLarge: return {notSettingsText, {}};
    // Any other status is reported as a read failure, and the store is untouched.
    default: return {readFailedText, {}};
  }
}

void followImport() {
  Scanner::reloadUserRules();
  AppTheme::apply();
  // Acts only when showDockIcon holds a Boolean; otherwise the taskbar entry stays as it is.
  if (const auto dock = platform::Defaults::shared().boolValue("showDockIcon")) WindowSystem::setShownOnTaskbar(*dock);
  auto& hub = ChangeNotifications::shared();
  // The three notifications are posted on every call, whether or not the import changed the
  // settings they cover.
  hub.post(QString::fromLatin1(ChangeNotifications::columnsChangedName));
  hub.post(QString::fromLatin1(ChangeNotifications::appearanceChangedName));
  hub.post(QString::fromLatin1(ChangeNotifications::hotkeyChangedName));
}

}  // namespace SettingsTransfer
