/*
 * Paints and handles the sidebar's reset row. Each paint works out the icon and label boxes from
 * the current size, then draws a rounded hover fill, an arc with a filled triangular head, and the
 * elided title, all in the palette's highlight colour. The hover flag is set and cleared by the
 * enter, leave and hide events and is used only for painting. A left-button press calls onActivate
 * when one is set.
 */
#include "window/SidebarResetRow.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "ui/WindowStyle.h"
#include "window/SidebarRow.h"

namespace {
// The label height is shared with SidebarRow so the reset title sits at the same height as the
// rows' titles.
constexpr int kLabelHeight = SidebarRow::labelHeight;
}  // namespace

SidebarResetRow::SidebarResetRow(QWidget* parent) : QWidget(parent) {
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(title());
  setAttribute(Qt::WA_Hover);
}

QString SidebarResetRow::title() { return QStringLiteral("Сбросить фильтры"); }

// A 13-pixel square, 5 pixels from the left and centred vertically: a 28-pixel row puts its top at
// y 7.
QRect SidebarResetRow::iconRect() const { return {5, (height() - 13) / 2, 13, 13}; }

QRect SidebarResetRow::labelRect() const {
  // The label starts at x 22, past the icon's right edge at 18. Its width is the row width minus
  // 28 but never below 40, so a very narrow row still elides into 40 pixels rather than into
  // nothing.
  return {22, (height() - kLabelHeight) / 2, std::max(40, width() - 28), kLabelHeight};
}

void SidebarResetRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor accent = palette().color(QPalette::Highlight);
  if (hovered_) {
    QColor fill = accent;
    fill.setAlphaF(0.12f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 6, 6);
  }

  // The counter-clockwise arrow: an open circle from the left round the
  // bottom and the right up to the upper left, where the head points on.
  const QRectF box = QRectF(iconRect()).adjusted(1.5, 1.5, -1.5, -1.5);
  QPen pen(accent, 1.6);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock: starting at
  // 180 (the left) and sweeping 290 ends at 470, which is 110 degrees, just left of the top.
  constexpr double start = 180, span = 290;
  p.drawArc(box, static_cast<int>(start * 16), static_cast<int>(span * 16));
  const double end = (start + span) * M_PI / 180.0;
  const QPointF c = box.center();
  const double r = box.width() / 2;
  // Screen y grows downwards, so the sine is subtracted to place the tip on the drawn arc.
  const QPointF tip(c.x() + r * std::cos(end), c.y() - r * std::sin(end));
  const QPointF along(-std::sin(end), -std::cos(end));  // the way the arc runs on, on screen
  // A unit vector at right angles to the arc's direction, used to spread the head's base to either
  // side.
  const QPointF across(along.y(), -along.x());
  const double head = 3.2;
  QPainterPath arrow;
  // A triangle pointing along the arc. With head 3.2, the point lies 1.92 pixels ahead of the
  // arc's end, and the base lies 1.92 pixels behind it with 2.4 pixels to each side.
  arrow.moveTo(tip + along * head * 0.6);
  arrow.lineTo(tip - along * head * 0.6 + across * head * 0.75);
  arrow.lineTo(tip - along * head * 0.6 - across * head * 0.75);
  arrow.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(accent);
  p.drawPath(arrow);

  p.setFont(WindowStyle::font(12, QFont::Medium));
  p.setPen(accent);
  const QRect l = labelRect();
  p.drawText(l, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             p.fontMetrics().elidedText(title(), Qt::ElideRight, l.width()));
}

void SidebarResetRow::mousePressEvent(QMouseEvent* event) {
  // Every button's press is accepted so none reaches the parent, but only the left button runs the
  // action.
  event->accept();
  if (event->button() == Qt::LeftButton && onActivate) onActivate();
}

void SidebarResetRow::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  QWidget::update();
  QWidget::enterEvent(event);
}

void SidebarResetRow::leaveEvent(QEvent* event) {
  hovered_ = false;
  QWidget::update();
  QWidget::leaveEvent(event);
}

void SidebarResetRow::hideEvent(QHideEvent* event) {
  // No leave event comes for a row hidden under the pointer.
  hovered_ = false;
  QWidget::hideEvent(event);
}
