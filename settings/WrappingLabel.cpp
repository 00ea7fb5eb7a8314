#include "settings/WrappingLabel.h"

#include <QApplication>
#include <QEvent>

#include "window/WindowStyle.h"

WrappingLabel::WrappingLabel(const QString& text, const QFont& font, Tone tone, QWidget* parent)
    : QLabel(parent), tone_(tone) {
  // Texts may carry names from the disk: never read as markup.
  setTextFormat(Qt::PlainText);
  setText(text);
  setFont(font);
  setWordWrap(true);
  setTextInteractionFlags(Qt::NoTextInteraction);
  // A long text wraps instead of pushing a row's control aside.
  QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setMinimumWidth(40);
  applyTone();
}

void WrappingLabel::applyTone() {
  applying_ = true;
  QPalette pal = palette();
  const QColor color = tone_ == Tone::secondary   ? WindowStyle::secondaryText()
                       : tone_ == Tone::tertiary  ? WindowStyle::tertiaryText()
                                                  : QApplication::palette().color(QPalette::WindowText);
  pal.setColor(QPalette::WindowText, color);
  pal.setColor(QPalette::Text, color);
  setPalette(pal);
  applying_ = false;
}

void WrappingLabel::changeEvent(QEvent* event) {
  // Setting our own colours is a palette change too; only the application's
  // palette (light or dark) asks for new tones.
  if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) && !applying_)
    applyTone();
  QLabel::changeEvent(event);
}
