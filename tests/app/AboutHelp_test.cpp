// The About and Help windows: built once and brought back as they were
// left; About's version is read when it is built; the Help text is
// selectable and copyable but not editable, with its four titled sections.
#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include "app/AboutWindow.h"
#include "app/FeedbackWindow.h"
#include "app/HelpWindow.h"
#include "gui/GuiTest.h"
#include "platform/Defaults.h"
#include "ui/AppTheme.h"

class AboutHelpTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { GuiTest::initEnvironment(); }

  void aboutIsBuiltOnce() {
    QVERIFY(!AboutWindow::window());
    AboutWindow::show();
    QWidget* about = AboutWindow::window();
    QVERIFY(about && about->isVisible());
    QCOMPARE(about->windowTitle(), QStringLiteral("О Mivol"));
    auto* description = about->findChild<QLabel*>(QStringLiteral("description"));
    // No version: 1.0 here (feedback and the ping send "?").
    QCOMPARE(description->text(), QStringLiteral("Быстрый поиск файлов по имени · версия 1.0"));
    QVERIFY(about->findChild<QLabel*>(QStringLiteral("copyright"))
                ->text()
                .startsWith(QStringLiteral("© ") + QString::number(QDate::currentDate().year()) + ' '));

    about->close();
    QCoreApplication::setApplicationVersion(QStringLiteral("2.5"));
    AboutWindow::show();
    QCOMPARE(AboutWindow::window(), about);
    QVERIFY(about->isVisible());
    QCOMPARE(description->text(), QStringLiteral("Быстрый поиск файлов по имени · версия 1.0"));
    QCoreApplication::setApplicationVersion(QString());

    // Its dimmed lines follow a change of the look.
    platform::Defaults::shared().set("themeMode", 2);
    AppTheme::apply();
    QTRY_VERIFY(description->palette().color(QPalette::WindowText).lightness() > 128);
    platform::Defaults::shared().set("themeMode", 1);
    AppTheme::apply();
    QTRY_VERIFY(description->palette().color(QPalette::WindowText).lightness() < 128);
    platform::Defaults::shared().remove("themeMode");
    AppTheme::apply();

    about->findChild<QPushButton*>(QStringLiteral("feedback"))->click();
    QVERIFY(FeedbackWindow::controller() && FeedbackWindow::controller()->isVisible());
  }

  void helpIsReadOnlyAndCopyable() {
    HelpWindow::show();
    QWidget* help = HelpWindow::window();
    QVERIFY(help && help->isVisible());
    QCOMPARE(help->windowTitle(), QStringLiteral("Справка «Mivol»"));
    auto* text = help->findChild<QTextEdit*>(QStringLiteral("text"));
    const QString before = text->toPlainText();

    // Four sections, each a semibold title, its lines and an empty line.
    QStringList titles;
    int emptyLines = 0;
    for (QTextBlock b = text->document()->begin(); b.isValid(); b = b.next()) {
      if (b.text().isEmpty()) {
        ++emptyLines;
        continue;
      }
      if (b.begin().fragment().charFormat().fontWeight() >= QFont::DemiBold)
        titles << b.text();
    }
    QCOMPARE(titles, (QStringList{"Что ищет", "Запросы", "Клавиши", "Правый клик по результату"}));
    QCOMPARE(emptyLines, 4);
    QVERIFY(before.contains(QStringLiteral("\nAlt+Space — показать или скрыть окно\n")));
    QVERIFY(!before.contains(QStringLiteral("Finder")) && !before.contains(QStringLiteral("⌘")) &&
            !before.contains(QStringLiteral("⌥")) && !before.contains(QStringLiteral("/Users/")));

    // Typing changes nothing; selecting and copying works.
    text->setFocus();
    QTest::keyClicks(text, QStringLiteral("abc"));
    QTest::keyClick(text, Qt::Key_Backspace);
    QCOMPARE(text->toPlainText(), before);
    text->selectAll();
    text->copy();
    QCOMPARE(QApplication::clipboard()->text(), before);

    // Opened again (from the settings window, say): the same window, as left.
    help->resize(700, 600);
    HelpWindow::show();
    QCOMPARE(HelpWindow::window(), help);
    QCOMPARE(help->size(), QSize(700, 600));
  }
};

QTEST_MAIN(AboutHelpTest)
#include "AboutHelp_test.moc"
