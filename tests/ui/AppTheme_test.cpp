// The light and dark looks reach windows that are already open (on the next
// pass of the event loop, as Qt delivers palette changes), and following the
// desktop again gives the window its first palette back. Access states keep
// their own colours.
#include <QApplication>
#include <QLineEdit>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <nlohmann/json.hpp>

#include "gui/GuiTest.h"
#include "platform/Defaults.h"
#include "ui/AppTheme.h"
#include "ui/PermissionColor.h"
#include "ui/WindowStyle.h"

namespace {
platform::Defaults& store() { return platform::Defaults::shared(); }
int lightness(const QWidget& w, QPalette::ColorRole role) { return w.palette().color(role).lightness(); }
}  // namespace

class AppThemeTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { GuiTest::initEnvironment(); }
  void init() { GuiTest::resetSettings(); }

  void darkReachesOpenWindowAndSystemRestores() {
    QWidget window;
    auto* field = new QLineEdit(&window);
    (new QVBoxLayout(&window))->addWidget(field);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPalette first = window.palette();
    const QString firstStyle = QApplication::style()->name();

    store().set("themeMode", 2);
    AppTheme::apply();
    QTRY_VERIFY(lightness(window, QPalette::Window) < 90);
    QTRY_VERIFY(lightness(window, QPalette::WindowText) > 180);
    QTRY_VERIFY(lightness(*field, QPalette::Base) < 90);
    QTRY_VERIFY(lightness(*field, QPalette::Text) > 180);

    store().set("themeMode", 1);
    AppTheme::apply();
    QTRY_VERIFY(lightness(window, QPalette::Window) > 180);
    QTRY_VERIFY(lightness(*field, QPalette::Text) < 90);

    // Any other value, or none, follows the desktop: the first palette and
    // style come back.
    for (const nlohmann::json& other : {nlohmann::json(0), nlohmann::json("2"), nlohmann::json(7)}) {
      store().set("themeMode", 2);
      AppTheme::apply();
      store().set("themeMode", other);
      AppTheme::apply();
      QTRY_COMPARE(window.palette().color(QPalette::Window), first.color(QPalette::Window));
      QTRY_COMPARE(field->palette().color(QPalette::Text), first.color(QPalette::Text));
      QCOMPARE(QApplication::style()->name(), firstStyle);
    }
    store().remove("themeMode");
    AppTheme::apply();
    QTRY_COMPARE(window.palette().color(QPalette::Base), first.color(QPalette::Base));
  }

  // A window made after the switch is dark from the start.
  void laterWindowsTakeTheLook() {
    store().set("themeMode", 2);
    AppTheme::apply();
    QWidget later;
    later.show();
    QTRY_VERIFY(lightness(later, QPalette::Window) < 90);
    store().set("themeMode", 0);
    AppTheme::apply();
  }

  // Access states keep their own colours in either look; one not asked
  // for is the secondary text of the palette in force.
  void accessStateColors() {
    using Permissions::State;
    QCOMPARE(Permissions::color(State::granted), QColor(0x34, 0xC7, 0x59));
    QCOMPARE(Permissions::color(State::denied), QColor(0xFF, 0x95, 0x00));
    QCOMPARE(Permissions::color(State::notAsked), WindowStyle::secondaryText());
  }
};

QTEST_MAIN(AppThemeTest)
#include "AppTheme_test.moc"
