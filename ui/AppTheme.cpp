/*
 * Sets the application's look from the themeMode setting: modes 1 and 2 switch to the Fusion style
 * with a light or a dark palette, and any other mode restores the starting style with an empty
 * palette. apply records the style in use at its first call so that following the desktop can put
 * it back, and setStyleNamed skips a change to the style already in use. lightPalette borrows
 * Fusion's standard palette; darkPalette fills the active and inactive groups alike, then derives
 * the disabled group from the active colours.
 */
#include "ui/AppTheme.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include "prefs/SettingChoices.h"

namespace {

constexpr auto kForcedStyle = "Fusion";

// The style the application had before the first forced look, so that
// following the desktop again restores it.
QString& startStyle() {
  // Empty until apply first runs with a QApplication; apply fills it only while it is empty, so
  // the forced Fusion style is never recorded in its place.
  static QString name;
  return name;
}

void setStyleNamed(const QString& name) {
  // A style may report its name in another case than the one requested, hence the case-insensitive
  // match; an empty name or the style already in use leaves everything as it is.
  if (name.isEmpty() || QApplication::style()->name().compare(name, Qt::CaseInsensitive) == 0) return;
  // An unknown name gives no style, and the current one stays.
  if (QStyle* style = QStyleFactory::create(name)) QApplication::setStyle(style);
}

}  // namespace

QPalette AppTheme::lightPalette() {
  QStyle* fusion = QStyleFactory::create(QString::fromLatin1(kForcedStyle));
  QPalette p = fusion ? fusion->standardPalette() : QPalette(QColor(0xEF, 0xEF, 0xEF));
  // The style was made only to read its palette and nothing else owns it; deleting a null pointer
  // does nothing.
  delete fusion;
  return p;
}

QPalette AppTheme::darkPalette() {
  const QColor window(0x32, 0x32, 0x34), base(0x25, 0x25, 0x27), alternate(0x2E, 0x2E, 0x31);
  const QColor text(0xEC, 0xEC, 0xEC), dimText(0x7E, 0x7E, 0x82), button(0x3A, 0x3A, 0x3D);
  const QColor highlight(0x2F, 0x74, 0xD0);
  QPalette p;
  for (const auto group : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(group, QPalette::Window, window);
    p.setColor(group, QPalette::WindowText, text);
    p.setColor(group, QPalette::Base, base);
    p.setColor(group, QPalette::AlternateBase, alternate);
    p.setColor(group, QPalette::ToolTipBase, QColor(0x45, 0x45, 0x49));
    p.setColor(group, QPalette::ToolTipText, text);
    p.setColor(group, QPalette::PlaceholderText, dimText);
    p.setColor(group, QPalette::Text, text);
    p.setColor(group, QPalette::Button, button);
    p.setColor(group, QPalette::ButtonText, text);
    p.setColor(group, QPalette::BrightText, QColor(0xFF, 0x6B, 0x6B));
    p.setColor(group, QPalette::Light, QColor(0x50, 0x50, 0x54));
    p.setColor(group, QPalette::Midlight, QColor(0x44, 0x44, 0x48));
    p.setColor(group, QPalette::Mid, QColor(0x2A, 0x2A, 0x2C));
    p.setColor(group, QPalette::Dark, QColor(0x1E, 0x1E, 0x20));
    p.setColor(group, QPalette::Shadow, QColor(0x10, 0x10, 0x10));
    p.setColor(group, QPalette::Highlight, highlight);
    p.setColor(group, QPalette::HighlightedText, Qt::white);
    p.setColor(group, QPalette::Link, QColor(0x5A, 0x9B, 0xF0));
    p.setColor(group, QPalette::LinkVisited, QColor(0xA0, 0x84, 0xE8));
  }
  // Set after the loop, which would otherwise overwrite it: the selection of an unfocused window
  // turns grey.
  p.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0x46, 0x4B, 0x55));
  // Disabled controls: the same surfaces, dimmed texts.
  for (const auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button,
                          QPalette::ToolTipBase, QPalette::Light, QPalette::Midlight, QPalette::Mid,
                          QPalette::Dark, QPalette::Shadow, QPalette::Link, QPalette::LinkVisited})
    p.setColor(QPalette::Disabled, role, p.color(QPalette::Active, role));
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText,
                          QPalette::PlaceholderText, QPalette::BrightText})
    p.setColor(QPalette::Disabled, role, dimText);
  p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x46, 0x46, 0x4A));
  p.setColor(QPalette::Disabled, QPalette::HighlightedText, dimText);
  return p;
}

void AppTheme::apply() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  // Recorded before any forced style is set, so it holds the style the application started with.
  if (startStyle().isEmpty()) startStyle() = QApplication::style()->name();
  // The same reading the Appearance page shows.
  const int mode = SettingChoices::themeMode();
  if (mode == 1 || mode == 2) {
    setStyleNamed(QString::fromLatin1(kForcedStyle));
    QApplication::setPalette(mode == 2 ? darkPalette() : lightPalette());
    return;
  }
  setStyleNamed(startStyle());
  // A palette that sets no role: the platform's palette applies, and follows
  // the desktop when it changes.
  QApplication::setPalette(QPalette());
}
