#pragma once
// The pop-up settings as their readers apply them. Each key has one function
// here, and both the reader (hot key, theme, result rows, dates, result
// limit) and the settings page's pop-up call it, so the page always shows
// the item that is in force: a stored value the reader does not know (out
// of range, not an integer) shows as the item the reader falls back to.
#include <cstdint>

namespace SettingChoices {

// "hotkeyMode": 0 Alt+Space, 1 Ctrl+Space, 2 Super+Alt+Space,
// 3 Super+Shift+Space; anything else is 0.
int hotkeyMode();
// "themeMode": 0 follow the desktop, 1 light, 2 dark; anything else is 0.
int themeMode();
// "resultTextSize": 0 normal, 1 small, 2 large; anything else is 0.
int resultTextSize();
// "dateFormatMode": 0 date and time, 1 date only, 2 relative; anything else
// is 0.
int dateFormatMode();
// "resultLimit": the item 0, 1 or 2 (200, 500 or 1000 rows); a value below
// 0 is 0 and one above 2 is 2, anything that is not an integer 0.
int resultLimitItem();
int resultLimit();

}  // namespace SettingChoices
