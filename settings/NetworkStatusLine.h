#pragma once
// The status line of a network volume on the network-volume card: a status
// symbol, or a spinner while the volume is being scanned, then the state in
// words and, when there is one, a hint under it.
#include <QWidget>

class BusyIndicator;
class QLabel;
class WrappingLabel;

class NetworkStatusLine final : public QWidget {
  Q_OBJECT

 public:
  // symbol: the name of a bundled status symbol ("checkmark.circle"...);
  // an empty or unknown name shows none.
  NetworkStatusLine(const QString& text, const QString& symbol, bool spinning, const QString& hint,
                    QWidget* parent = nullptr);

  QString text() const;
  QString hint() const;
  const QString& symbol() const { return symbol_; }
  bool spinning() const { return spinner_ != nullptr; }

  // The symbol's picture in the colour, empty when there is none of that
  // name.
  static QPixmap symbolPixmap(const QString& name, const QColor& color, qreal devicePixelRatio);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void paintSymbol();

  QString symbol_;
  QLabel* iconView_ = nullptr;
  BusyIndicator* spinner_ = nullptr;
  WrappingLabel* text_;
  WrappingLabel* hint_ = nullptr;
};
