/*
 * Draws glyphs into transparent pixmaps sized for the primary screen's pixel ratio, with
 * antialiasing. The magnifier is a ring plus a thicker handle on an 18-unit grid. The gear is a
 * filled outline of 8 teeth with a round axle hole cut out.
 */
#include "window/Glyphs.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <cmath>

namespace {
QPixmap canvas(int side) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double ratio = screen ? screen->devicePixelRatio() : 1.0;
  // ceil keeps fractional ratios from losing a pixel: side 16 at ratio 1.5 gives 24×24 device
  // pixels, still 16 logical pixels after setDevicePixelRatio.
  QPixmap pm(static_cast<int>(std::ceil(side * ratio)), static_cast<int>(std::ceil(side * ratio)));
  pm.setDevicePixelRatio(ratio);
  pm.fill(Qt::transparent);
  return pm;
}
}  // namespace

namespace Glyphs {

QPixmap magnifier(int side, const QColor& color, double lineWidth) {
  QPixmap pm = canvas(side);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // s maps grid units to pixels; side 18 gives s = 1.
  const double s = side / 18.0;  // drawn on an 18-unit grid
  QPen pen(color, lineWidth * s, Qt::SolidLine, Qt::RoundCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(1.4 * s, 1.4 * s, 11.2 * s, 11.2 * s));
  pen.setWidthF(lineWidth * 1.2 * s);
  p.setPen(pen);
  // The ring is centred at (7, 7) with radius 5.6; the handle starts at (11, 11), about 5.66 units
  // from that centre, so it meets the ring's edge.
  p.drawLine(QPointF(11 * s, 11 * s), QPointF(16.2 * s, 16.2 * s));
  return pm;
}

QIcon gear(int side, const QColor& color) {
  QPixmap pm = canvas(side);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF c(side / 2.0, side / 2.0);
  // The teeth reach 0.46 of the side from the centre, which leaves a margin inside the canvas.
  const double outer = side * 0.46, inner = side * 0.34, hole = side * 0.14;
  QPainterPath teeth;
  const int n = 8;
  const double step = 2 * M_PI / n;
  auto at = [&](double r, double a) { return QPointF(c.x() + r * std::cos(a), c.y() + r * std::sin(a)); };
  // With n = 8 the step is 45°. Each tooth spans ±13.5° at the inner radius and ±7.65° at the tip,
  // and straight lines join neighbouring roots.
  for (int k = 0; k < n; ++k) {
    // A trapezoid tooth around each of n directions, joined at the root.
    const double a = k * step;
    if (k == 0)
      teeth.moveTo(at(inner, a - step * 0.30));
    else
      teeth.lineTo(at(inner, a - step * 0.30));
    teeth.lineTo(at(outer, a - step * 0.17));
    teeth.lineTo(at(outer, a + step * 0.17));
    teeth.lineTo(at(inner, a + step * 0.30));
  }
  teeth.closeSubpath();
  QPainterPath axle;
  axle.addEllipse(c, hole, hole);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  // Subtracting the axle path cuts a real hole, whatever fill rule the outline uses.
  p.drawPath(teeth.subtracted(axle));
  return QIcon(pm);
}

}  // namespace Glyphs
