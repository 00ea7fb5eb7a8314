/*
 * Fonts copy the application font with a pixel size and weight. The text colours are the palette's
 * window text at alpha 0.5 or 0.25, read at each call, so they follow the palette currently in
 * force.
 */
#include "ui/WindowStyle.h"

#include <QApplication>
#include <QPalette>

namespace {
QColor textAt(const QPalette& palette, float alpha) {
  QColor c = palette.color(QPalette::WindowText);
  c.setAlphaF(alpha);
  return c;
}
}  // namespace

namespace WindowStyle {

QFont font(int pixels, QFont::Weight weight) {
  QFont f = QApplication::font();
  // setPixelSize replaces any point size the application font carried.
  f.setPixelSize(pixels);
  f.setWeight(weight);
  return f;
}

QColor secondaryText() { return textAt(QApplication::palette(), 0.5f); }
QColor tertiaryText() { return textAt(QApplication::palette(), 0.25f); }
QColor secondaryText(const QPalette& palette) { return textAt(palette, 0.5f); }
QColor tertiaryText(const QPalette& palette) { return textAt(palette, 0.25f); }
QColor accent() { return QApplication::palette().color(QPalette::Highlight); }
QColor orange() { return QColor(0xFF, 0x95, 0x00); }

}  // namespace WindowStyle
