#include "app/AboutWindow.h"

#include <QApplication>
#include <QDate>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "app/FeedbackWindow.h"
#include "ui/WindowStyle.h"
#include "ui/WindowSystem.h"

namespace {

// The window; its secondary and tertiary lines follow the palette.
class AboutView final : public QWidget {
 public:
  AboutView() : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {}
  QLabel* description = nullptr;
  QLabel* copyright = nullptr;

  void applyColors();

 protected:
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::PaletteChange && description) applyColors();
    QWidget::changeEvent(event);
  }
};

// Created on the first show() and never deleted, so window() is null only until then.
AboutView* gWindow = nullptr;

QLabel* line(const QString& text, int pixels, QFont::Weight weight, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Plain text, so a version string is never read as rich-text markup.
  label->setTextFormat(Qt::PlainText);
  label->setFont(WindowStyle::font(pixels, weight));
  label->setAlignment(Qt::AlignHCenter);
  return label;
}

void setColor(QLabel* label, const QColor& color) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, color);
  label->setPalette(p);
}

void AboutView::applyColors() {
  setColor(description, WindowStyle::secondaryText());
  setColor(copyright, WindowStyle::tertiaryText());
}

AboutView* build() {
  auto* w = new AboutView;
  w->setObjectName(QStringLiteral("aboutWindow"));
  w->setWindowTitle(QStringLiteral("О Mivol"));
  w->setFixedSize(380, 340);

  auto* icon = new QLabel(w);
  icon->setObjectName(QStringLiteral("icon"));
  icon->setFixedSize(96, 96);
  // Falls back to the bundled icon resource when the application has set no window icon.
  const QIcon image = QApplication::windowIcon().isNull() ? QIcon(QStringLiteral(":/icons/vantrel.svg"))
                                                          : QApplication::windowIcon();
  icon->setPixmap(image.pixmap(96, 96));

  const QString version = QCoreApplication::applicationVersion();
  auto* name = line(QStringLiteral("Mivol"), 22, QFont::DemiBold, w);
  // With no application version set, the line shows 1.0.
  auto* description = line(QStringLiteral("Быстрый поиск файлов по имени · версия ") +
                               (version.isEmpty() ? QStringLiteral("1.0") : version),
                           12, QFont::Normal, w);
  description->setObjectName(QStringLiteral("description"));
  auto* author = line(QStringLiteral("Автор — команда Mivol"), 13, QFont::Normal, w);
  // The year of the day the window was built.
  auto* copyright =
      line(QStringLiteral("© ") + QString::number(QDate::currentDate().year()) +
               QStringLiteral(" Mivol. Бесплатно для любого использования."),
           11, QFont::Normal, w);
  copyright->setObjectName(QStringLiteral("copyright"));
  w->description = description;
  w->copyright = copyright;
  w->applyColors();
  auto* feedback = new QPushButton(QStringLiteral("Обратная связь и сообщение об ошибке…"), w);
  feedback->setObjectName(QStringLiteral("feedback"));
  QObject::connect(feedback, &QPushButton::clicked, [] { FeedbackWindow::show(); });

  auto* stack = new QVBoxLayout(w);
  stack->setContentsMargins(0, 24, 0, 0);
  stack->setSpacing(10);
  // Each widget sits centered in one column. The stretch added after them keeps the column at the
  // top of the fixed-size window.
  for (QWidget* v : std::initializer_list<QWidget*>{icon, name, description, author, copyright, feedback})
    stack->addWidget(v, 0, Qt::AlignHCenter);
  stack->addStretch(1);
  return w;
}

}  // namespace

namespace AboutWindow {

QWidget* window() { return gWindow; }

void show() {
  if (!gWindow) gWindow = build();
  WindowSystem::bringForward(gWindow);
}

}  // namespace AboutWindow
