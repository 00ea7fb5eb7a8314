#include "app/HelpWindow.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include "settings/SettingsWindowController.h"

namespace HelpWindow {

void show() {
  static QWidget* window = [] {
    auto* w = new QWidget(nullptr, Qt::Window);
    w->setObjectName(QStringLiteral("helpWindow"));
    w->setWindowTitle(QStringLiteral("Справка «Mivol»"));
    auto* text = new QPlainTextEdit(SettingsWindowController::cheatSheet(), w);
    text->setReadOnly(true);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    text->setFont(font);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(text);
    w->resize(560, 420);
    return w;
  }();
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace HelpWindow
