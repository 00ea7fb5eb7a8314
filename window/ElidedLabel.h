#pragma once
// A one-line plain-text label that shortens its text with "…" at the end when
// it does not fit, instead of clipping or widening the window.
#include <QWidget>

class ElidedLabel final : public QWidget {
  Q_OBJECT

 public:
  explicit ElidedLabel(QWidget* parent = nullptr);

  void setText(const QString& text);
  const QString& text() const { return text_; }
  void setAlignment(Qt::Alignment a);
  // The text colour (invalid: the palette's window text).
  void setColor(const QColor& c);
  const QColor& color() const { return color_; }
  // The width the whole text needs.
  int naturalWidth() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
  QColor color_;
};
