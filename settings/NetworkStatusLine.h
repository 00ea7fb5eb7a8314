#pragma once
// The status line of a network volume on the network-volume card: a status
// symbol, or a spinner while the volume is being scanned, then the state in
// words and, when there is one, a hint under it.
//
// The card is rebuilt every two seconds while a scan runs, one line per
// volume: the line paints its symbol and texts itself, and only a spinning
// line has a child widget (the spinner).
#include <QWidget>

class BusyIndicator;

class NetworkStatusLine final : public QWidget {
  Q_OBJECT

 public:
  // symbol: the name of a bundled status symbol ("checkmark.circle"...);
  // an empty or unknown name shows none.
  NetworkStatusLine(const QString& text, const QString& symbol, bool spinning, const QString& hint,
                    QWidget* parent = nullptr);

  const QString& text() const { return text_.text; }
  const QString& hint() const { return hint_.text; }
  const QString& symbol() const { return symbol_; }
  bool spinning() const { return spinner_ != nullptr; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

  // The symbol's picture in the colour, empty when there is none of that
  // name.
  static QPixmap symbolPixmap(const QString& name, const QColor& color, qreal devicePixelRatio);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // A text in its font, measured once: layouts ask for the height at the
  // same width many times.
  struct Measured {
    QString text;
    QFont font;
    mutable int natural = -1;  // the width on one line
    mutable int lineHeight = 0;
    mutable int width = -1;    // the last width asked for, and its height
    mutable int height = 0;
    int heightFor(int width) const;
  };

  Measured text_;
  QString symbol_;
  Measured hint_;
  BusyIndicator* spinner_ = nullptr;
};
