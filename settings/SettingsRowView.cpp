/*
 * Lays out and paints a settings row without child labels: the nested Text measures and wraps the
 * title and detail, caching its results in mutable fields, and the row's height follows its width
 * through heightForWidth. The control's size is read once and cached, and resizeEvent pins the
 * control to the trailing edge, vertically centred. changeEvent drops that cached size on a style
 * or font change, so the next layout measures the control again.
 */
#include "settings/SettingsRowView.h"

#include <QEvent>
#include <QHash>
#include <QPainter>
#include <QTextOption>

#include <cmath>

#include <algorithm>

#include "ui/WindowStyle.h"

namespace {
constexpr int kSide = 14;       // leading and trailing margin
constexpr int kVertical = 10;   // above the title, below the last text
constexpr int kTextGap = 2;     // between title and detail
constexpr int kControlGap = 12; // between the texts and the control
}  // namespace

int SettingsRowView::Text::heightFor(int w) const {
  if (text.isEmpty()) return 0;
  w = std::max(w, 1);
  // natural < 0 means not yet measured; the first call fills natural and lineHeight from a
  // process-wide cache keyed by font and text.
  if (natural < 0) {
    // Pages are rebuilt from scratch every two seconds during a network
    // scan, with the same texts each time: measure each text once.
    static QHash<QString, std::pair<int, int>> measured;
    const QString key = font.key() + QLatin1Char('\n') + text;
    auto it = measured.constFind(key);
    if (it == measured.constEnd()) {
      // The shared cache is cleared wholesale once it passes 4096 entries, which bounds its size.
      if (measured.size() > 4096) measured.clear();
      const QFontMetrics metrics(font);
      it = measured.insert(key, {metrics.horizontalAdvance(text), metrics.height()});
    }
    natural = it->first;
    lineHeight = it->second;
  }
  // A single line that fits needs no layout: its height is the font's line height.
  if (natural <= w && !text.contains(QLatin1Char('\n'))) return lineHeight;
  // A wrapped text remembers the last width it was laid out for, so repeated requests at that
  // width reuse the height.
  if (w == width) return height;
  layout.setText(text);
  layout.setFont(font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  qreal y = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(w);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  width = w;
  height = static_cast<int>(std::ceil(y));
  return height;
}

void SettingsRowView::Text::draw(QPainter& painter, QPoint at, int w) const {
  if (heightFor(w) == lineHeight && natural <= w) {
    painter.setFont(font);
    painter.drawText(QRect(at, QSize(w, lineHeight)), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
  } else {
    layout.draw(&painter, at);
  }
}

SettingsRowView::SettingsRowView(const QString& title, const QString& detail, QWidget* control, QWidget* toggle,
                                 QWidget* parent)
    : QWidget(parent), control_(control ? control : toggle) {
  setObjectName(QStringLiteral("settingsRow"));
  title_.text = title;
  title_.font = WindowStyle::font(13);
  detail_.text = detail;
  detail_.font = WindowStyle::font(11);
  setAccessibleName(title);
  setAccessibleDescription(detail);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  if (control_) {
    control_->setParent(this);
    control_->resize(control_->sizeHint());
  }
}

QSize SettingsRowView::controlSize() const {
  if (!control_) return {};
  if (controlSize_.isValid()) return controlSize_;
  QSize s = control_->sizeHint();
  // A control with a fixed width (the pop-ups) keeps it.
  if (control_->minimumWidth() == control_->maximumWidth()) s.setWidth(control_->minimumWidth());
  controlSize_ = s;
  return s;
}

int SettingsRowView::textWidth(int rowWidth) const {
  const int controlWidth = control_ ? controlSize().width() + kControlGap : 0;
  // The texts get the row's width minus both margins and the control with its gap, never under 40:
  // a 480-wide row with a 236-wide pop-up leaves 480 - 28 - 248 = 204.
  return std::max(40, rowWidth - 2 * kSide - controlWidth);
}

int SettingsRowView::heightForWidth(int w) const {
  const int tw = textWidth(w);
  int texts = title_.heightFor(tw);
  if (!detail_.text.isEmpty()) texts += kTextGap + detail_.heightFor(tw);
  const int least = detail_.text.isEmpty() ? 38 : 44;
  // The height is the largest of a floor (38 without a detail, 44 with one), the texts with 10
  // pixels above and below, and the control with 6 above and below.
  return std::max({least, texts + 2 * kVertical, controlSize().height() + 2 * 6});
}

QSize SettingsRowView::sizeHint() const { return {480, heightForWidth(480)}; }

QSize SettingsRowView::minimumSizeHint() const {
  const int w = 2 * kSide + 40 + (control_ ? controlSize().width() + kControlGap : 0);
  return {w, detail_.text.isEmpty() ? 38 : 44};
}

void SettingsRowView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!control_) return;
  const QSize s = controlSize();
  control_->setGeometry(width() - kSide - s.width(), (height() - s.height()) / 2, s.width(), s.height());
}

void SettingsRowView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int tw = textWidth(width());
  const int titleHeight = title_.heightFor(tw);
  const int detailHeight = detail_.text.isEmpty() ? 0 : detail_.heightFor(tw);
  const int texts = titleHeight + (detailHeight ? kTextGap + detailHeight : 0);
  // Centred in a row that a control made taller; at the top otherwise.
  const int top = std::max(kVertical, (height() - texts) / 2);
  QColor color = palette().color(QPalette::WindowText);
  p.setPen(color);
  title_.draw(p, QPoint(kSide, top), tw);
  if (detailHeight) {
    color.setAlphaF(0.5f);
    p.setPen(color);
    detail_.draw(p, QPoint(kSide, top + titleHeight + kTextGap), tw);
  }
}

void SettingsRowView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) update();
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
    controlSize_ = QSize();
    updateGeometry();
  }
  QWidget::changeEvent(event);
}
