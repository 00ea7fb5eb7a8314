/*
 * Paints a button as nothing but its centred title, in the window text colour at half opacity
 * except while held down, and adds the style's focus frame when it has keyboard focus. Its fixed
 * size is the measured title plus a margin, cached by title in one table that all instances share.
 */
#include "settings/TextButton.h"

#include <QHash>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include "ui/WindowStyle.h"

TextButton::TextButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
  setText(title);
  setFont(WindowStyle::font(13));
  // Tab focus only: a mouse click presses the button without moving keyboard focus to it.
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TextButton::sizeHint() const {
  // Every row carries the same title: measure it once.
  static QHash<QString, QSize> measured;
  // The table is keyed by the text alone; a title 40 pixels wide in a font 16 pixels high gives 52
  // by 24.
  auto it = measured.constFind(text());
  if (it == measured.constEnd()) {
    const QFontMetrics metrics(font());
    it = measured.insert(text(), QSize(metrics.horizontalAdvance(text()) + 12, metrics.height() + 8));
  }
  return *it;
}

void TextButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor color = palette().color(QPalette::WindowText);
  // A pressed button is drawn at full strength; any other state, hover included, at half.
  if (!isDown()) color.setAlphaF(0.5f);
  p.setPen(color);
  p.setFont(font());
  p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
  }
}
