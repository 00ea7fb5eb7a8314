#pragma once
// The settings window's right-hand background: a light or dark grey behind
// the cards, chosen from the palette and repainted when it changes.
#include <QWidget>

class SettingsBackgroundView : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsBackgroundView(QWidget* parent = nullptr);

  QColor color() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
};
