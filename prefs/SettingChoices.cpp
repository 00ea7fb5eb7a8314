/*
 * Reads the stored indices of the settings' choice menus and replaces any missing or out-of-range
 * value with a valid item.
 */
#include "prefs/SettingChoices.h"

#include <algorithm>

#include "platform/Defaults.h"

namespace {

// The stored item when it is one of the count items, else item 0.
int itemOrFirst(const char* key, int count) {
  const int64_t v = platform::Defaults::shared().integer(key).value_or(0);
  // With count 3, a stored 5 or -1 gives item 0.
  return v >= 0 && v < count ? static_cast<int>(v) : 0;
}

}  // namespace

namespace SettingChoices {

int hotkeyMode() { return itemOrFirst("hotkeyMode", 4); }
int themeMode() { return itemOrFirst("themeMode", 3); }
int resultTextSize() { return itemOrFirst("resultTextSize", 3); }
int dateFormatMode() { return itemOrFirst("dateFormatMode", 3); }

int resultLimitItem() {
  // Unlike the other choices this one clamps: a stored 7 gives item 2, which is 1000 rows.
  return static_cast<int>(std::clamp<int64_t>(platform::Defaults::shared().integer("resultLimit").value_or(0), 0, 2));
}

int resultLimit() {
  static constexpr int rows[] = {200, 500, 1000};
  return rows[resultLimitItem()];
}

}  // namespace SettingChoices
