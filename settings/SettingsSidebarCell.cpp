/*
 * Item delegate that paints a sidebar row by hand: a rounded highlight for the selected row, the
 * item's decoration icon, and its display text elided to fit, with every row reported at the fixed
 * rowHeight.
 */
#include "settings/SettingsSidebarCell.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>

#include "ui/WindowStyle.h"

void SettingsSidebarCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  // Saving and restoring the painter keeps the opacity, font and pen set here from reaching the
  // view's other rows.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect r = option.rect;
  const bool selected = option.state.testFlag(QStyle::State_Selected);
  const QPalette& pal = option.palette;
  if (selected) {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(r.adjusted(6, 1, -6, -1)), 6, 6);
    painter->fillPath(shape, pal.color(QPalette::Highlight));
  }

  const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
  const QRect iconRect(r.left() + 14, r.top() + (r.height() - 18) / 2, 18, 18);
  if (!icon.isNull()) {
    // A dimmed icon beside a plain title, a full one on the highlight.
    painter->setOpacity(selected ? 1.0 : 0.7);
    icon.paint(painter, iconRect, Qt::AlignCenter, selected ? QIcon::Selected : QIcon::Normal);
    painter->setOpacity(1.0);
  }

  painter->setFont(WindowStyle::font(13));
  painter->setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::WindowText));
  // The text starts 8 pixels after the icon and stops 8 before the right edge: in a 200-wide row
  // at x 0 the icon ends at 31, so the text runs from 40 for 152 pixels.
  const QRect textRect(iconRect.right() + 1 + 8, r.top(), std::max(0, r.right() - 8 - iconRect.right() - 8), r.height());
  const QString title = painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                          textRect.width());
  painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, title);
  painter->restore();
}

QSize SettingsSidebarCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return {option.rect.width(), rowHeight};
}
