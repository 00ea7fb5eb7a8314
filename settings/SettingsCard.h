#pragma once
// A rounded card on a settings page: rows stacked top to bottom with a
// hairline between each two, painted on the palette's base colour with a
// 1-pixel border. Dark or light follows the palette's window colour and is
// recomputed whenever the palette changes.
#include <QFrame>

class QVBoxLayout;

class SettingsCard : public QFrame {
  Q_OBJECT

 public:
  explicit SettingsCard(QWidget* parent = nullptr);

  // Appends a row, with a hairline above it unless it is the first.
  void add(QWidget* view);
  // Appends the view inset in a row of its own (14 pixels at the sides).
  void addPadded(QWidget* view, int top = 12, int bottom = 12);

  int rowCount() const { return rowCount_; }

  // Whether the palette is a dark one (its window colour is dark).
  static bool isDark(const QPalette& palette);
  // The border and separator colour for the palette.
  static QColor borderColor(const QPalette& palette);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QVBoxLayout* stack_;
  int rowCount_ = 0;
};
