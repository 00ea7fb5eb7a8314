#include "settings/WrappingLabel.h"

#include <QApplication>
#include <QEvent>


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
  // The tone is the surrounding text colour, dimmed: it follows the window's
  // palette, not only the application's.
  const QPalette base = parentWidget() ? parentWidget()->palette() : QApplication::palette();
  QColor color = base.color(QPalette::WindowText);
  if (tone_ != Tone::primary) color.setAlphaF(tone_ == Tone::secondary ? 0.5f : 0.25f);
  QPalette pal = palette();
  if (pal.color(QPalette::WindowText) == color) return;
  applying_ = true;
  pal.setColor(QPalette::WindowText, color);
  pal.setColor(QPalette::Text, color);
  setPalette(pal);
  applying_ = false;
}

bool WrappingLabel::event(QEvent* event) {
  // Setting our own colour is a palette change too; only a change around us
  // asks for a new one.
  const auto type = event->type();
  if ((type == QEvent::PaletteChange || type == QEvent::ApplicationPaletteChange || type == QEvent::ParentChange) &&
      !applying_)
    applyTone();
  return QLabel::event(event);
}
