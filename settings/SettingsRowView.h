#pragma once
// One row of a settings card: a title, an optional detail line under it and
// an optional control at the trailing edge. Long texts wrap (at word
// boundaries, inside a word only when it does not fit); the control keeps
// its size and stays vertically centred.
//
// The row paints its two texts itself instead of holding labels and
// layouts: a page holds hundreds of rows (one per rule) and is rebuilt
// every two seconds during a network scan, so each row costs one widget
// besides its control.
#include <QTextLayout>
#include <QPainter>
#include <QWidget>

class SettingsRowView : public QWidget {
  Q_OBJECT

 public:
  // The row shows `control` when given, else `toggle` (switches come as
  // toggles, pop-ups and buttons as controls), else nothing. An empty
  // detail is none.
  SettingsRowView(const QString& title, const QString& detail, QWidget* control, QWidget* toggle = nullptr,
                  QWidget* parent = nullptr);

  QString title() const { return title_.text; }
  QString detail() const { return detail_.text; }
  QWidget* control() const { return control_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // A text wrapped to a width. Most texts fit on one line: those are
  // measured once and drawn as they are; a longer one is laid out once per
  // width asked for.
  struct Text {
    QString text;
    QFont font;
    mutable int natural = -1;  // the width on one line
    mutable int lineHeight = 0;
    mutable QTextLayout layout;
    mutable int width = -1;
    mutable int height = 0;
    int heightFor(int width) const;
    void draw(QPainter& painter, QPoint at, int width) const;
  };
  int textWidth(int rowWidth) const;
  QSize controlSize() const;

  Text title_;
  Text detail_;
  QWidget* control_;
  mutable QSize controlSize_;
};
