#pragma once
// Draws one row of the settings sidebar: the section's icon (18 pixels, 14
// from the leading edge) and its title beside it. The selected row takes
// the highlight colours; the others show a plain title and a dimmed icon.
#include <QStyledItemDelegate>

class SettingsSidebarCell : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  static constexpr int rowHeight = 30;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
