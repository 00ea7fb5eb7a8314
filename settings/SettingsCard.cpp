/*
 * Stacks rows in a vertical layout with 1-pixel margins and spacing, then paints the rounded
 * background, the border and the hairlines into those 1-pixel gaps itself. Callers only add rows
 * in order.
 */
#include "settings/SettingsCard.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

SettingsCard::SettingsCard(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("settingsCard"));
  stack_ = new QVBoxLayout(this);
  // The border stays outside the rows.
  stack_->setContentsMargins(1, 1, 1, 1);
  // The hairline between two rows is painted in this gap.
  stack_->setSpacing(1);
}

void SettingsCard::add(QWidget* view) {
  stack_->addWidget(view);
  ++rowCount_;
}

void SettingsCard::addPadded(QWidget* view, int top, int bottom) {
  auto* container = new QWidget(this);
  auto* layout = new QVBoxLayout(container);
  // The 14-pixel sides match the inset the card's text rows use.
  layout->setContentsMargins(14, top, 14, bottom);
  layout->addWidget(view);
  add(container);
}

// Lightness runs from 0 to 255, so a window colour below the midpoint counts as dark.
bool SettingsCard::isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QColor SettingsCard::borderColor(const QPalette& palette) {
  return isDark(palette) ? QColor(255, 255, 255, qRound(0.14 * 255)) : QColor(0, 0, 0, qRound(0.12 * 255));
}

void SettingsCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  // The half-pixel inset puts the 1-pixel antialiased border on whole pixels instead of half
  // outside the widget.
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  p.fillPath(shape, palette().color(QPalette::Base));
  const QColor border = borderColor(palette());
  p.setPen(QPen(border, 1));
  p.drawPath(shape);
  // A hairline above every row but the first, across the card.
  for (int i = 1; i < stack_->count(); ++i) {
    QWidget* row = stack_->itemAt(i)->widget();
    // row->y() - 1 is the spacing pixel above the row. The loop starts at 1 so the first row gets
    // none, and hidden rows get none either.
    if (row && row->isVisible()) p.fillRect(QRect(1, row->y() - 1, width() - 2, 1), border);
  }
}

void SettingsCard::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) update();
  QFrame::changeEvent(event);
}
