#pragma once
// The sidebar's reset row: a counter-clockwise arrow and "Сбросить фильтры"
// in the accent colour, a light accent fill while the pointer is over it; a
// press runs onActivate.
#include <QWidget>

#include <functional>

class SidebarResetRow final : public QWidget {
  Q_OBJECT

 public:
  explicit SidebarResetRow(QWidget* parent = nullptr);

  std::function<void()> onActivate;
  bool hovered() const { return hovered_; }
  static QString title();

  QRect iconRect() const;
  QRect labelRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  bool hovered_ = false;
};
