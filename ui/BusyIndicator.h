#pragma once
// A spinning busy indicator (twelve fading spokes), turning while started.
#include <QTimer>
#include <QWidget>

class BusyIndicator final : public QWidget {
  Q_OBJECT

 public:
  explicit BusyIndicator(QWidget* parent = nullptr);

  void start();
  void stop();
  bool isSpinning() const { return timer_.isActive(); }
  QSize sizeHint() const override { return {32, 32}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QTimer timer_;
  int step_ = 0;
};
