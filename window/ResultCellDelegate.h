#pragma once
// Draws the cells of the result list: in the name column a 16-pixel icon
// (or the file's thumbnail once it has arrived) and the name with the query
// words marked; in the other columns one line of text. Long texts are cut
// in the middle, and marks stay on the parts that remain visible. No widget
// per cell; everything comes from the model's roles, except that painting a
// name asks the model for its thumbnail.
#include <QHash>
#include <QTextLayout>
#include <QStyledItemDelegate>

#include <memory>
#include <vector>

#include "window/Highlighting.h"

class ResultCellDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  // Pixels, as the cells are laid out.
  static constexpr int iconInset = 2;
  static constexpr int iconSize = 16;
  static constexpr int iconGap = 6;
  static constexpr int textInset = 4;
  // The system yellow at 35 %: the background of a mark.
  static QColor markColor();

  struct Elided {
    QString text;
    std::vector<Highlighting::Range> marks;
  };
  // The text cut in the middle to fit the width, with the marks moved to
  // where their visible parts now stand (parts in the cut are dropped).
  static Elided elide(const QString& text, const std::vector<Highlighting::Range>& marks, const QFontMetrics& metrics,
                      int width);

  explicit ResultCellDelegate(QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  // A cell's text cut, marked and shaped for its width: shaping is most of
  // the cost of a cell, and scrolling and thumbnails repaint the same cells
  // over and over.
  struct Prepared {
    QString text;
    int width = 0;
    QFont font;
    std::vector<Highlighting::Range> marks;
    std::shared_ptr<QTextLayout> layout;
  };
  const QTextLayout& prepared(const QModelIndex& index, const QString& text, int width, const QFont& font,
                              const std::vector<Highlighting::Range>& marks) const;
  mutable QHash<quint64, Prepared> prepared_;
};
