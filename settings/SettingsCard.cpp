#include "settings/SettingsCard.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// The hairline between two rows, in the card's border colour.
class Separator final : public QWidget {
 public:
  explicit Separator(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("separator"));
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), SettingsCard::borderColor(palette()));
  }
};

}  // namespace

SettingsCard::SettingsCard(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("settingsCard"));
  stack_ = new QVBoxLayout(this);
  // The border stays outside the rows.
  stack_->setContentsMargins(1, 1, 1, 1);
  stack_->setSpacing(0);
}

void SettingsCard::add(QWidget* view) {
  if (rowCount_ > 0) stack_->addWidget(new Separator(this));
  stack_->addWidget(view);
  ++rowCount_;
}

void SettingsCard::addPadded(QWidget* view, int top, int bottom) {
  auto* container = new QWidget(this);
  auto* layout = new QVBoxLayout(container);
  layout->setContentsMargins(14, top, 14, bottom);
  layout->addWidget(view);
  add(container);
}

bool SettingsCard::isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QColor SettingsCard::borderColor(const QPalette& palette) {
  return isDark(palette) ? QColor(255, 255, 255, qRound(0.14 * 255)) : QColor(0, 0, 0, qRound(0.12 * 255));
}

void SettingsCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  p.fillPath(shape, palette().color(QPalette::Base));
  p.setPen(QPen(borderColor(palette()), 1));
  p.drawPath(shape);
}

void SettingsCard::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) update();
  QFrame::changeEvent(event);
}
