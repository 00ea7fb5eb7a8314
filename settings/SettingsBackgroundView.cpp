/*
 * Paints a flat grey behind the settings cards, dark or light as SettingsCard::isDark judges the
 * palette, and repaints when the palette changes.
 */
#include "settings/SettingsBackgroundView.h"

#include <QEvent>
#include <QPainter>

#include "settings/SettingsCard.h"

SettingsBackgroundView::SettingsBackgroundView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("settingsBackground"));
}

QColor SettingsBackgroundView::color() const {
  // 11.8 % white on dark, 93.7 % on light.
  return SettingsCard::isDark(palette()) ? QColor(30, 30, 30) : QColor(239, 239, 239);
}

void SettingsBackgroundView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), color());
}

void SettingsBackgroundView::changeEvent(QEvent* event) {
  // Without this the old grey would stay until some other repaint.
  if (event->type() == QEvent::PaletteChange) update();
  QWidget::changeEvent(event);
}
