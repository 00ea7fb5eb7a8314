#pragma once
// A borderless button that is just its title, in the dimmed text colour
// (full colour while pressed): the remove button of a rule row. Much
// lighter than a styled push button, which counts on a page of hundreds of
// rules that is rebuilt every two seconds during a network scan.
#include <QAbstractButton>

class TextButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit TextButton(const QString& title, QWidget* parent = nullptr);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
