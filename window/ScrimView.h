#pragma once
// The dimming layer over the window's content while the filter drawer is
// open. A press anywhere on it calls onClick and goes no further.
#include <QWidget>

#include <functional>

class ScrimView final : public QWidget {
  Q_OBJECT

 public:
  explicit ScrimView(QWidget* parent = nullptr);

  std::function<void()> onClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
};
