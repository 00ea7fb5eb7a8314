#pragma once
// The on/off switch of a settings row: a text-less check box drawn as a
// sliding switch. The style's own check box draws its outline from the
// window colour, which all but vanishes on a dark card; this one takes its
// colours from the palette's text and highlight, so it reads in both
// themes and follows the palette when it changes. The whole switch answers
// a click, not only an indicator inside it.
#include <QCheckBox>

class SettingsSwitch final : public QCheckBox {
  Q_OBJECT

 public:
  explicit SettingsSwitch(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  bool hitButton(const QPoint& pos) const override;
  void paintEvent(QPaintEvent* event) override;
};
