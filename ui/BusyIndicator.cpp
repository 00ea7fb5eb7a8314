/*
 * Paints twelve spokes round the widget's centre with one darkest spoke that moves: every 80 ms
 * the timer advances step_ by one, modulo 12, and repaints, a full turn per 960 ms; start ignores
 * repeated calls.
 */
#include "ui/BusyIndicator.h"

#include <QPainter>

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent) {
  timer_.setInterval(80);
  connect(&timer_, &QTimer::timeout, this, [this] {
    step_ = (step_ + 1) % 12;
    update();
  });
}

void BusyIndicator::start() {
  if (!timer_.isActive()) timer_.start();
}

void BusyIndicator::stop() { timer_.stop(); }

void BusyIndicator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double side = std::min(width(), height());
  p.translate(width() / 2.0, height() / 2.0);
  QColor color = palette().color(QPalette::WindowText);
  QPen pen(color, side / 12.0, Qt::SolidLine, Qt::RoundCap);
  for (int i = 0; i < 12; ++i) {
    // The spoke at the current step is the darkest; the others fade behind it.
    const int age = (step_ - i + 12) % 12;
    // Age 0 is opaque and age 11 keeps 2/13 alpha, so no spoke vanishes.
    color.setAlphaF(static_cast<float>(1.0 - age / 13.0));
    pen.setColor(color);
    p.setPen(pen);
    p.drawLine(QPointF(0, -side * 0.25), QPointF(0, -side * 0.45));
    p.rotate(30);
  }
}
