/*
 * A widget that draws one network status line: a 14-pixel symbol or busy spinner on the left, the
 * status text indented beside it, and an optional fainter hint below that wraps to the width. Its
 * height comes from heightForWidth, which asks each text's Measured cache for its wrapped height.
 * Symbols are tinted in the text colour and cached by name, colour and scale. A palette change
 * triggers a repaint, and the colours are read again at each paint.
 */
#include "settings/NetworkStatusLine.h"

#include <QEvent>
#include <QHash>
#include <QIcon>
#include <QPainter>

#include <algorithm>

#include "ui/BusyIndicator.h"
#include "ui/WindowStyle.h"

// The status symbols are bundled in the settings library, whichever program
// links it.
static void initSettingsResources() { Q_INIT_RESOURCE(settings); }

namespace {
// Sizes and text flags shared by measuring and painting, so the height computed matches what is
// drawn.
constexpr int kSymbol = 14;
constexpr int kTextIndent = 20;
constexpr int kHintGap = 2;
constexpr int kFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
}  // namespace

QPixmap NetworkStatusLine::symbolPixmap(const QString& name, const QColor& color, qreal devicePixelRatio) {
  if (name.isEmpty()) return {};
  // The resource registration runs once, on the first call that has a symbol to draw.
  static const bool ready = (initSettingsResources(), true);
  (void)ready;
  // One tinted picture per symbol, colour and scale: every rebuild shows the
  // same few.
  static QHash<QString, QPixmap> made;
  const QString key = name + QLatin1Char('|') + color.name(QColor::HexArgb) + QLatin1Char('|') +
                      QString::number(devicePixelRatio);
  if (const auto it = made.constFind(key); it != made.constEnd()) return *it;
  // A symbol name with no matching resource gives a null picture, which is cached as well and
  // drawn as nothing.
  QPixmap picture =
      QIcon(QStringLiteral(":/icons/status/") + name + QStringLiteral(".svg")).pixmap(QSize(kSymbol, kSymbol), devicePixelRatio);
  if (!picture.isNull()) {
    QPainter p(&picture);
    // SourceIn keeps the symbol's shape and replaces its colour with the tint.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(picture.rect(), color);
  }
  made.insert(key, picture);
  return picture;
}

NetworkStatusLine::NetworkStatusLine(const QString& text, const QString& symbol, bool spinning, const QString& hint,
                                     QWidget* parent)
    : QWidget(parent),
      text_{text, WindowStyle::font(11, QFont::Medium)},
      symbol_(symbol),
      hint_{hint, WindowStyle::font(11)} {
  setObjectName(QStringLiteral("networkStatus"));
  setAccessibleName(text);
  setAccessibleDescription(hint);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // The spinner takes the symbol's place, and paintEvent then draws no symbol.
  if (spinning) {
    spinner_ = new BusyIndicator(this);
    spinner_->setObjectName(QStringLiteral("spinner"));
    spinner_->setGeometry(0, 0, kSymbol, kSymbol);
    spinner_->start();
  }
}

int NetworkStatusLine::Measured::heightFor(int w) const {
  // Empty text takes no height; the width is clamped to at least 1.
  if (text.isEmpty()) return 0;
  w = std::max(w, 1);
  // The last width and height are remembered, so repeated layout passes at one width do no
  // measuring.
  if (w == width) return height;
  const QFontMetrics metrics(font);
  // The single-line width and line height are measured once per text.
  if (natural < 0) {
    natural = metrics.horizontalAdvance(text);
    lineHeight = metrics.height();
  }
  // Most lines fit: no layout.
  if (natural <= w) {
    height = lineHeight;
  } else {
    // The hints wrap, and are the same few texts at the same widths at
    // every rebuild.
    static QHash<QString, int> wrapped;
    const QString key = font.key() + QLatin1Char('\n') + QString::number(w) + QLatin1Char('\n') + text;
    auto it = wrapped.constFind(key);
    if (it == wrapped.constEnd()) {
      // The shared cache is emptied past 4096 entries to bound its size.
      if (wrapped.size() > 4096) wrapped.clear();
      // The tall rectangle leaves the height unbounded, so the wrapped height is measured in full.
      it = wrapped.insert(key, metrics.boundingRect(QRect(0, 0, w, 100000), kFlags, text).height());
    }
    height = *it;
  }
  width = w;
  return height;
}

int NetworkStatusLine::heightForWidth(int width) const {
  // The texts wrap in the width left after the symbol's indent.
  const int w = width - kTextIndent;
  // A line is at least as tall as its symbol.
  int h = std::max(kSymbol, text_.heightFor(w));
  if (!hint_.text.isEmpty()) h += kHintGap + hint_.heightFor(w);
  return h;
}

QSize NetworkStatusLine::sizeHint() const { return {400, heightForWidth(400)}; }

void NetworkStatusLine::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The secondary and tertiary text colours of the palette around it.
  QColor secondary = palette().color(QPalette::WindowText);
  QColor tertiary = secondary;
  secondary.setAlphaF(0.5f);
  tertiary.setAlphaF(0.25f);
  if (!spinner_) {
    const QPixmap symbol = symbolPixmap(symbol_, secondary, devicePixelRatioF());
    if (!symbol.isNull()) p.drawPixmap(QRect(0, 0, kSymbol, kSymbol), symbol);
  }
  const int w = std::max(1, width() - kTextIndent);
  const int textH = text_.heightFor(w);
  p.setPen(secondary);
  p.setFont(text_.font);
  p.drawText(QRect(kTextIndent, 0, w, textH), kFlags, text_.text);
  if (!hint_.text.isEmpty()) {
    p.setPen(tertiary);
    p.setFont(hint_.font);
    // The hint gets whatever height remains below the text and the gap.
    p.drawText(QRect(kTextIndent, textH + kHintGap, w, height() - textH - kHintGap), kFlags, hint_.text);
  }
}

void NetworkStatusLine::changeEvent(QEvent* event) {
  // The tint depends on the palette, so a palette change repaints; the new colour gives a new
  // cache key.
  if (event->type() == QEvent::PaletteChange) update();
  QWidget::changeEvent(event);
}
