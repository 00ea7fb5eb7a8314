/*
 * Paints each result cell by hand: the style draws the row background and selection, the name
 * column adds a thumbnail or icon, and the text is drawn from one single-line QTextLayout whose
 * mark ranges get a tinted background. paint reads only the font, foreground, display and marks
 * roles, then asks prepared() for a layout. prepared() keeps one shaped layout per row and column
 * and reuses it only while the text, width, font and marks all match. A text wider than the cell
 * is cut by elide(), which moves the marks onto the parts that stay visible. sizeHint measures
 * with the base class's full option setup instead.
 */
#include "window/ResultCellDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

#include "window/ResultsModel.h"

namespace {

// Names may hold line breaks and tabs; a cell shows one line, so each
// becomes a blank (one for one, so marks keep their places).
QString oneLine(QString text) {
  // Each control character below 0x20, DEL and the two Unicode separators become a space one for
  // one, so the length stays the same and mark offsets from MarksRole still point at the same
  // characters.
  for (QChar& c : text)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
      c = u' ';
  return text;
}

}  // namespace

// Built anew on each call: full red, most green and no blue, at 35 % opacity.
QColor ResultCellDelegate::markColor() {
  QColor c(0xFF, 0xCC, 0x00);
  c.setAlphaF(0.35f);
  return c;
}

ResultCellDelegate::Elided ResultCellDelegate::elide(const QString& text, const std::vector<Highlighting::Range>& marks,
                                                     const QFontMetrics& metrics, int width) {
  // A negative width is clamped to 0. If the elided text equals the input, nothing was cut and the
  // marks come back unchanged.
  const QString shown = metrics.elidedText(text, Qt::ElideMiddle, std::max(0, width));
  if (shown == text) return {text, marks};
  // The cut text is a head of the text, an ellipsis and a tail of it.
  const QChar ellipsis(0x2026);
  // The text may contain an ellipsis of its own, so each ellipsis in the cut text is tried as the
  // cut point. A split counts only if the part before it is a prefix of the text, the part after
  // it is a suffix, and the two do not overlap. Example: text "abcdefgh" shown as "ab…gh" gives at
  // 2, head 2, tail 2 and tailStart 6.
  for (qsizetype at = shown.indexOf(ellipsis); at >= 0; at = shown.indexOf(ellipsis, at + 1)) {
    const qsizetype head = at, tail = shown.size() - at - 1;
    if (head + tail > text.size() || !text.startsWith(QStringView(shown).left(head)) ||
        !text.endsWith(QStringView(shown).right(tail)))
      continue;
    const auto tailStart = static_cast<int>(text.size() - tail);
    Elided out{shown, {}};
    for (const auto& m : marks) {
      const int end = m.start + m.length;
      // A mark's part before the cut keeps its offsets and is clipped at head. Continuing the
      // example, a mark {1, 6} (end 7) keeps {1, 1} over "b". Its tail part starts at from = 6 and
      // moves to 6 - 6 + 2 + 1 = 3 with length 1, which is the "g" in "ab…gh".
      if (m.start < head) out.marks.push_back({m.start, std::min<int>(end, static_cast<int>(head)) - m.start});
      if (end > tailStart) {
        const int from = std::max(m.start, tailStart);
        out.marks.push_back({from - tailStart + static_cast<int>(head) + 1, end - from});
      }
    }
    return out;
  }
  // No split matched the text, so the cut text is returned without marks.
  return {shown, {}};
}

ResultCellDelegate::ResultCellDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// With features set to None, the style primitive draws only the panel, with no check, icon or
// text. Clearing the focus state leaves out the focus frame.
void ResultCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // Only the roles the cell shows are read (the base's full option setup
  // costs more than the rest of the cell).
  QStyleOptionViewItem opt = option;
  opt.index = index;
  opt.features = QStyleOptionViewItem::None;
  opt.state &= ~QStyle::State_HasFocus;
  if (const QVariant font = index.data(Qt::FontRole); font.isValid())
    opt.font = qvariant_cast<QFont>(font).resolve(opt.font);
  const QWidget* widget = opt.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  // The row's background and selection as the style draws them.
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

  const bool selected = opt.state & QStyle::State_Selected;
  // The colour group follows the cell's state: disabled first, then active or inactive window.
  const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                     : (opt.state & QStyle::State_Active) ? QPalette::Active
                                                                          : QPalette::Inactive;
  QColor color = opt.palette.color(group, QPalette::Text);
  // On a selected row the highlighted-text colour wins over any model foreground.
  if (selected) {
    color = opt.palette.color(group, QPalette::HighlightedText);
  } else if (const QVariant fg = index.data(Qt::ForegroundRole); fg.isValid()) {
    color = qvariant_cast<QColor>(fg);
  }

  const QRect cell = opt.rect;
  QRect textRect = cell.adjusted(textInset, 0, -textInset, 0);
  painter->save();
  // The clip keeps the icon and the text inside the cell, because the layout's line is 1e6 pixels
  // wide.
  painter->setClipRect(cell);

  if (index.column() == ResultsModel::nameColumn) {
    const QRect iconRect(cell.left() + iconInset, cell.top() + (cell.height() - iconSize) / 2, iconSize, iconSize);
    QImage thumbnail;
    // The thumbnail is fetched only when the model is a ResultsModel. The first call for a row may
    // start a request. The image is centred by its device-independent size, so a high-DPI
    // thumbnail keeps its logical 16-pixel size.
    if (const auto* model = qobject_cast<const ResultsModel*>(index.model())) thumbnail = model->thumbnailFor(index.row());
    if (!thumbnail.isNull()) {
      const QSizeF size = thumbnail.deviceIndependentSize();
      const QPointF at(iconRect.left() + (iconSize - size.width()) / 2, iconRect.top() + (iconSize - size.height()) / 2);
      painter->drawImage(at, thumbnail);
    } else if (const QVariant decoration = index.data(Qt::DecorationRole); decoration.isValid()) {
      // The icon is rendered at the painting device's pixel ratio so it stays sharp on scaled
      // screens.
      const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
      painter->drawPixmap(iconRect, qvariant_cast<QIcon>(decoration).pixmap(QSize(iconSize, iconSize), ratio));
    }
    // The text starts after the icon and the gap. With the cell's left edge at 0, the icon covers
    // 2 to 17 and the text starts at 24.
    textRect.setLeft(iconRect.right() + 1 + iconGap);
  }

  const QString text = oneLine(index.data(Qt::DisplayRole).toString());
  const std::vector<Highlighting::Range> marks =
      index.data(ResultsModel::MarksRole).value<std::vector<Highlighting::Range>>();
  const QTextLayout& layout = prepared(index, text, textRect.width(), opt.font, marks);
  painter->setPen(color);
  // The first line's height centres the text vertically; an empty layout counts as height 0.
  const qreal height = layout.lineCount() ? layout.lineAt(0).height() : 0;
  layout.draw(painter, QPointF(textRect.left(), textRect.top() + (textRect.height() - height) / 2.0));
  painter->restore();
}

// The key is the row shifted left by 8 bits, ORed with the low byte of the column. A cached layout
// is returned only if the width, text, marks and font all match; otherwise it is rebuilt and
// replaces the entry. The returned reference stays valid until that entry is replaced or the cache
// is cleared.
const QTextLayout& ResultCellDelegate::prepared(const QModelIndex& index, const QString& text, int width,
                                                const QFont& font,
                                                const std::vector<Highlighting::Range>& marks) const {
  const quint64 key = (static_cast<quint64>(static_cast<quint32>(index.row())) << 8) | static_cast<quint8>(index.column());
  if (const auto it = prepared_.constFind(key); it != prepared_.cend()) {
    const Prepared& p = *it;
    if (p.width == width && p.text == text && p.marks == marks && p.font == font) return *p.layout;
  }
  // Bounded by emptying: a few pages of cells are all it needs to keep.
  if (prepared_.size() > 4000) prepared_.clear();
  // Most texts fit: they are shaped once; only a text that is too long is
  // cut and shaped again.
  auto make = [&](const QString& shown, const std::vector<Highlighting::Range>& shownMarks) {
    auto layout = std::make_shared<QTextLayout>(shown, font);
    // Keeps the shaped glyphs, so drawing it again shapes nothing.
    layout->setCacheEnabled(true);
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(textOption);
    QList<QTextLayout::FormatRange> formats;
    for (const auto& m : shownMarks) {
      QTextLayout::FormatRange f;
      f.start = m.start;
      f.length = m.length;
      f.format.setBackground(markColor());
      formats.push_back(f);
    }
    layout->setFormats(formats);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    // With NoWrap and a 1e6-pixel line, the whole text sits on one line, so its natural width can
    // be compared with the cell.
    if (line.isValid()) line.setLineWidth(1e6);
    layout->endLayout();
    return layout;
  };
  std::shared_ptr<QTextLayout> layout = make(text, marks);
  // The text is cut only when its natural width exceeds the text rectangle. The cut uses metrics
  // of the same font, and the result is shaped a second time.
  if (layout->lineCount() && layout->lineAt(0).naturalTextWidth() > width) {
    const Elided shown = elide(text, marks, QFontMetrics(font), width);
    layout = make(shown.text, shown.marks);
  }
  Prepared& slot = prepared_[key];
  slot = Prepared{text, width, font, marks, std::move(layout)};
  return *slot.layout;
}

// Unlike paint, this runs initStyleOption, so opt.text and opt.font come from the model's roles.
// The name column adds 2 + 16 + 6 - 4 = 20 pixels, because the icon replaces the left text inset.
// The height is at least 20, the icon plus 4.
QSize ResultCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const QFontMetrics metrics(opt.font);
  int width = 2 * textInset + metrics.horizontalAdvance(oneLine(opt.text));
  if (index.column() == ResultsModel::nameColumn) width += iconInset + iconSize + iconGap - textInset;
  return {width, std::max(metrics.height() + 4, iconSize + 4)};
}
