#pragma once
// The application's light or dark look, after "themeMode": 1 light, 2 dark,
// anything else (or nothing stored) follows the desktop.
//
// Qt has no call that switches a desktop colour scheme for one application,
// so the forced looks are full palettes on the Fusion style, which draws
// every control from the palette. Following the desktop puts back the style
// the application started with and an empty application palette, so the
// platform's palette applies again and later changes of it come through.
// Every window, open or not, takes the new palette at once; widgets that
// paint themselves read their colours from the palette when they paint, or
// refresh them on QEvent::PaletteChange.
class QPalette;

namespace AppTheme {

// Reads "themeMode" and sets the look. Main thread; does nothing without a
// QApplication.
void apply();

// The palettes of the two forced looks.
QPalette lightPalette();
QPalette darkPalette();

}  // namespace AppTheme
