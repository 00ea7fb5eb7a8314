/*
 * Check box that paints itself as a 34 by 20 sliding switch inside a 2-pixel margin, keeps a fixed
 * size and takes the whole widget as its click area.
 */
#include "settings/SettingsSwitch.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kWidth = 34;
constexpr int kHeight = 20;
constexpr int kMargin = 2;  // room for the focus ring
}  // namespace

SettingsSwitch::SettingsSwitch(QWidget* parent) : QCheckBox(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
}

QSize SettingsSwitch::sizeHint() const { return {kWidth + 2 * kMargin, kHeight + 2 * kMargin}; }

// Any point inside the widget toggles it, including the margin around the track.
bool SettingsSwitch::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void SettingsSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPalette& pal = palette();
  const QRectF track(QPointF((width() - kWidth) / 2.0, (height() - kHeight) / 2.0), QSizeF(kWidth, kHeight));
  const qreal radius = kHeight / 2.0;
  if (!isEnabled()) p.setOpacity(0.45);

  QColor text = pal.color(QPalette::WindowText);
  const bool on = isChecked();
  QColor fill = on ? pal.color(QPalette::Highlight) : text;
  // When off, the track is the text colour at 18 percent alpha, with an outline at 30 percent
  // drawn below.
  if (!on) fill.setAlphaF(0.18f);
  // Pressing darkens the fill, whether on or off.
  if (isDown()) fill = fill.darker(115);
  QPainterPath shape;
  shape.addRoundedRect(track, radius, radius);
  p.fillPath(shape, fill);
  if (!on) {
    QColor edge = text;
    edge.setAlphaF(0.30f);
    p.setPen(QPen(edge, 1));
    p.drawPath(shape);
  }

  // The knob: white, at the trailing end when on.
  const qreal d = kHeight - 4;
  // The knob is 16 pixels wide, inset 2 from the track: it sits at the track's left + 2 when off
  // and at right - 18 when on.
  const QRectF knob(on ? track.right() - 2 - d : track.left() + 2, track.top() + 2, d, d);
  QColor shade(0, 0, 0, 60);
  p.setPen(QPen(shade, 0.8));
  p.setBrush(Qt::white);
  p.drawEllipse(knob);

  // The focus ring is drawn 1.5 pixels outside the track, inside the 2-pixel margin.
  if (hasFocus()) {
    QColor ring = pal.color(QPalette::Highlight);
    ring.setAlphaF(0.6f);
    p.setPen(QPen(ring, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), radius + 1.5, radius + 1.5);
  }
}
