/*
 * Paints a translucent black fill over its whole rectangle and turns any mouse press on it into a
 * call of onClick, accepting the press.
 */
#include "window/ScrimView.h"

#include <QMouseEvent>
#include <QPainter>

ScrimView::ScrimView(QWidget* parent) : QWidget(parent) { setCursor(Qt::ArrowCursor); }

void ScrimView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0, 0, 0, 41));  // black at alpha 0.16
}

void ScrimView::mousePressEvent(QMouseEvent* event) {
  if (onClick) onClick();
  event->accept();
}
