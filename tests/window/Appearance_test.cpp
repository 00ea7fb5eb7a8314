// The search window follows its appearance at once: a theme switched while
// it is open reaches every view in both directions (the cells' secondary
// texts, the list's header, the sidebar's section headers, the icons), and
// the result text size reaches the file names too.
#include <QHeaderView>
#include <QPixmap>
#include <QTest>
#include <QToolButton>

#include "gui/GuiTest.h"
#include "gui/WindowFixture.h"
#include "platform/Defaults.h"
#include "prefs/ChangeNotifications.h"
#include "ui/AppTheme.h"
#include "window/SidebarView.h"

namespace {

platform::Defaults& store() { return platform::Defaults::shared(); }

// The mean lightness of the icon's opaque pixels.
int iconLightness(const QIcon& icon) {
  const QImage image = icon.pixmap(QSize(18, 18)).toImage();
  int sum = 0, n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (const QColor c = image.pixelColor(x, y); c.alpha() > 60) {
        sum += c.lightness();
        ++n;
      }
  return n ? sum / n : -1;
}

}  // namespace

class AppearanceTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { GuiTest::initEnvironment(); }
  void init() { GuiTest::resetSettings(); }
  void cleanup() {
    store().remove("themeMode");
    AppTheme::apply();
  }

  void themeReachesEveryView() {
    store().set("themeMode", 1);
    AppTheme::apply();
    WindowFixture f({"a/one.txt", "a/two.txt"}, "txt");
    QVERIFY(f.c.rows().size() == 2);
    ResultsModel& model = *f.c.model();
    SearchWindow& w = *f.c.window();
    QHeaderView& header = *w.table->horizontalHeader();
    auto* sidebarHeader = qobject_cast<ElidedLabel*>(w.sidebar->rowViews().front());
    QVERIFY(sidebarHeader);
    for (const int mode : {2, 1, 2}) {
      store().set("themeMode", mode);
      AppTheme::apply();
      const bool dark = mode == 2;
      // Text that reads on the background: light on dark, dark on light.
      auto reads = [dark](const QColor& c) { return dark ? c.lightness() > 180 : c.lightness() < 80; };
      auto background = [dark](const QColor& c) { return dark ? c.lightness() < 90 : c.lightness() > 180; };
      for (const int column : {ResultsModel::folderColumn, ResultsModel::sizeColumn, ResultsModel::dateColumn,
                               ResultsModel::kindColumn})
        QTRY_VERIFY2(reads(model.data(model.index(0, column), Qt::ForegroundRole).value<QColor>()),
                     qPrintable(QStringLiteral("mode %1, column %2").arg(mode).arg(column)));
      QTRY_VERIFY(background(header.palette().color(QPalette::Button)));
      QTRY_VERIFY(reads(header.palette().color(QPalette::ButtonText)));
      QTRY_VERIFY(reads(sidebarHeader->color()));
      QTRY_VERIFY(reads(w.statusLabel->color()));
      QTRY_VERIFY(dark ? iconLightness(w.settingsButton->icon()) > 110 : iconLightness(w.settingsButton->icon()) < 140);
    }
  }

  // "Крупный" enlarges the names with the other columns; "Мелкий" leaves
  // them at their own size.
  void textSizeReachesNames_data() {
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("name");
    QTest::addColumn<int>("others");
    QTest::newRow("Обычный") << 0 << 13 << 13;
    QTest::newRow("Мелкий") << 1 << 13 << 11;
    QTest::newRow("Крупный") << 2 << 15 << 15;
  }
  void textSizeReachesNames() {
    QFETCH(int, setting);
    QFETCH(int, name);
    QFETCH(int, others);
    WindowFixture f({"one.txt"}, "one");
    store().set("resultTextSize", setting);
    ChangeNotifications::shared().post(ChangeNotifications::appearanceChangedName);
    const ResultsModel& model = *f.c.model();
    auto pixels = [&](int column) {
      return model.data(model.index(0, column), Qt::FontRole).value<QFont>().pixelSize();
    };
    QCOMPARE(pixels(ResultsModel::nameColumn), name);
    for (const int column : {ResultsModel::folderColumn, ResultsModel::sizeColumn, ResultsModel::dateColumn,
                             ResultsModel::kindColumn})
      QCOMPARE(pixels(column), others);
  }
};

QTEST_MAIN(AppearanceTest)
#include "Appearance_test.moc"
