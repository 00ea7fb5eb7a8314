#include "window/ElidedLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

ElidedLabel::ElidedLabel(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  updateGeometry();
  update();
}

void ElidedLabel::setAlignment(Qt::Alignment a) {
  alignment_ = a;
  update();
}

void ElidedLabel::setColor(const QColor& c) {
  color_ = c;
  update();
}

// Rounded up: the whole-pixel advance can fall short of the text's real
// width, and the text would then be shortened although it fits.
int ElidedLabel::naturalWidth() const { return qCeil(QFontMetricsF(font()).horizontalAdvance(text_)); }

QSize ElidedLabel::sizeHint() const { return {naturalWidth(), fontMetrics().height()}; }

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(color_.isValid() ? color_ : palette().color(QPalette::WindowText));
  const QString shown = fontMetrics().elidedText(text_, Qt::ElideRight, width());
  p.drawText(rect(), static_cast<int>(alignment_ | Qt::TextSingleLine), shown);
}
