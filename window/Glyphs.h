#pragma once
// Small line drawings the windows use where the platform offers no symbol:
// the magnifying glass of the empty state and the search field, and the gear
// of the settings button. Drawn at the device pixel ratio of the screen.
#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace Glyphs {

QPixmap magnifier(int side, const QColor& color, double lineWidth = 2.0);
QIcon gear(int side, const QColor& color);

}  // namespace Glyphs
