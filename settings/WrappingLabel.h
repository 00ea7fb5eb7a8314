#pragma once
// A read-only label that wraps its plain text at word boundaries to the
// width it is given, in a font of a fixed pixel size and one of the
// palette's text tones, which follow the palette when it changes.
#include <QLabel>

class WrappingLabel : public QLabel {
  Q_OBJECT

 public:
  enum class Tone { primary, secondary, tertiary };

  WrappingLabel(const QString& text, const QFont& font, Tone tone, QWidget* parent = nullptr);

  Tone tone() const { return tone_; }

 protected:
  bool event(QEvent* event) override;

 private:
  void applyTone();

  Tone tone_;
  bool applying_ = false;
};
