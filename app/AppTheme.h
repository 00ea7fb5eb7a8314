#pragma once
// The application's light or dark look ("themeMode").
//
// For now every window follows the desktop's palette, which is what the
// default choice asks for; the forced light and dark palettes come later.
namespace AppTheme {

void apply();

}  // namespace AppTheme
