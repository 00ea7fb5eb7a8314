#pragma once
// Fonts and colours the windows share. Sizes are pixels, so a window looks
// the same whatever the screen's dots per inch.
#include <QColor>
#include <QFont>

class QPalette;

namespace WindowStyle {

QFont font(int pixels, QFont::Weight weight = QFont::Normal);

// Palette text at about 50 % and 25 %: secondary and tertiary texts, of
// the application's palette or of the one given.
QColor secondaryText();
QColor tertiaryText();
QColor secondaryText(const QPalette& palette);
QColor tertiaryText(const QPalette& palette);
// The accent (the palette's highlight) and the warning orange.
QColor accent();
QColor orange();

}  // namespace WindowStyle
