// Ways into the search window from outside: the query a "vantrel:" URL
// carries, the folder a start names, what the running instance does with
// each request, and the tray icon.
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include <unistd.h>

#include "app/AppDelegate.h"
#include "app/HandOver.h"
#include "gui/GuiTest.h"
#include "platform/Defaults.h"
#include "platform/FileUri.h"
#include "support/TempDir.h"
#include "window/ElidedLabel.h"
#include "window/SearchField.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"
#include "window/SidebarView.h"

Q_DECLARE_METATYPE(std::optional<QByteArray>)

class HandOverTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { GuiTest::initEnvironment(); }
  // Runs before each test function; resetting stored settings and the tray override stops one
  // test's defaults or forced tray availability from leaking into the next.
  void init() {
    GuiTest::resetSettings();
    AppDelegate::trayAvailableForTesting = std::nullopt;
  }

  // Each row pairs a raw URL with the query queryFromUrl must return. An empty QString means no
  // query: an empty, missing or blank value, a control byte, or a malformed percent escape all
  // give one.
  void queryFromUrl_data() {
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QString>("query");
    QTest::newRow("first matching item wins")
        << QByteArray("vantrel://search?query=%D0%BE%D1%82%D1%87%D1%91%D1%82&q=%D0%BF%D0%BB%D0%B0%D0%BD")
        << QStringLiteral("отчёт");
    // The unknown name x is skipped. The escaped %20 becomes a space while + stays a literal plus,
    // which gives a b+c.
    QTest::newRow("q") << QByteArray("vantrel:?x=1&q=a%20b+c") << QStringLiteral("a b+c");
    QTest::newRow("raw unicode") << QByteArray("vantrel:?q=отчёт") << QStringLiteral("отчёт");
    QTest::newRow("names are case-sensitive") << QByteArray("vantrel:?Q=plan&QUERY=x") << QString();
    QTest::newRow("empty value") << QByteArray("vantrel:?q=") << QString();
    // The bare q comes first and has no =. The later query=late is not used either, so a matching
    // name without a value ends the search with no query.
    QTest::newRow("no value") << QByteArray("vantrel:?q&query=late") << QString();
    QTest::newRow("value keeps its =") << QByteArray("vantrel:?query=a=b") << QStringLiteral("a=b");
    QTest::newRow("no query") << QByteArray("vantrel://search") << QString();
    // A literal space, unlike an escaped one, refuses the whole value instead of keeping it.
    QTest::newRow("blank") << QByteArray("vantrel:?q=a b") << QString();
    QTest::newRow("broken escape") << QByteArray("vantrel:?q=%zz") << QString();
    QTest::newRow("cut escape") << QByteArray("vantrel:?q=ab%4") << QString();
    QTest::newRow("raw control") << QByteArray("vantrel:?q=a\x01z") << QString();
  }
  // QTest runs this body once per row above, and QFETCH pulls that row's columns.
  void queryFromUrl() {
    QFETCH(QByteArray, url);
    QFETCH(QString, query);
    QCOMPARE(HandOver::queryFromUrl(url), query);
  }

  // Escaped control characters and huge queries reach the field as one
  // capped line.
  void cleanQueryCapsAndFlattens() {
    // Each escaped control or separator character becomes exactly one space, so ten input
    // characters give ten output characters.
    QCOMPARE(HandOver::cleanQuery(HandOver::queryFromUrl("vantrel:?q=a%00b%0Ac%09d%E2%80%A8e%7F")),
             QStringLiteral("a b c d e "));
    // 200000 characters are cut to exactly maxQueryLength.
    const QString huge = HandOver::cleanQuery(QString(200000, QLatin1Char('x')));
    QCOMPARE(huge.size(), HandOver::maxQueryLength);
    // A pair cut in half loses its first half too.
    QString pairs = QString(HandOver::maxQueryLength - 1, QLatin1Char('x')) + QStringLiteral("😀😀");
    QVERIFY(!HandOver::cleanQuery(pairs).back().isHighSurrogate());
  }

  // fromArgument turns an optional argument plus a working folder into a request type and payload,
  // or an error. Relative paths resolve against the folder passed in.
  void fromArgument() {
    TempDir dir;
    dir.mkdir("docs/sub dir");
    dir.write("docs/file.txt");
    dir.mkdir("a:b");
    const std::string docs = dir / "docs";
    // The index holds real paths: a folder named through a link filters to
    // the folder the link leads to.
    QCOMPARE(symlink((docs + "/sub dir").c_str(), (dir / "link").c_str()), 0);
    struct Case {
      const char* name;
      std::optional<QByteArray> arg;
      QByteArray type;  // empty: refused
      QByteArray payload;
    };
    const QByteArray folder = QByteArray::fromStdString(docs);
    // No argument, an empty one, another scheme, an option or an oversized argument all fall back
    // to show. Only existing local folders give folder, with an absolute real path. Files, missing
    // paths and remote file URLs get the error text.
    const Case cases[] = {
        {"no argument", std::nullopt, "show", {}},
        {"empty", QByteArray(""), "show", {}},
        {"url", QByteArray("vantrel:?q=plan"), "query", "plan"},
        {"url without query", QByteArray("VANTREL://x"), "query", ""},
        {"absolute folder", folder, "folder", folder},
        {"trailing slash and dots", folder + "/./sub dir/../", "folder", folder},
        {"relative folder", QByteArray("docs/sub dir"), "folder", folder + "/sub dir"},
        {"relative dot", QByteArray("."), "folder", QByteArray::fromStdString(dir.path())},
        {"file url", QByteArray::fromStdString(platform::fileUri(docs + "/sub dir")), "folder", folder + "/sub dir"},
        {"link to a folder", QByteArray::fromStdString(dir / "link"), "folder", folder + "/sub dir"},
        {"relative link", QByteArray("link/"), "folder", folder + "/sub dir"},
        {"relative folder with a colon", QByteArray("a:b"), "folder", QByteArray::fromStdString(dir / "a:b")},
        {"file", folder + "/file.txt", "", {}},
        {"missing", folder + "/gone", "", {}},
        {"file url of a file", QByteArray::fromStdString(platform::fileUri(docs + "/file.txt")), "", {}},
        {"remote file url", QByteArray("file://server/share"), "", {}},
        {"other scheme", QByteArray("https://example.org/?q=x"), "show", {}},
        {"option", QByteArray("-platform"), "show", {}},
        {"huge", QByteArray(HandOver::maxArgumentBytes + 1, '/'), "show", {}},
    };
    // QVERIFY2 carries c.name so a failure names its case. Refused cases skip the request checks.
    for (const Case& c : cases) {
      const HandOver::Parsed p = HandOver::fromArgument(c.arg, dir.path());
      if (c.type.isEmpty()) {
        QVERIFY2(p.error == QStringLiteral("Выбранный объект — не папка."), c.name);
        continue;
      }
      QVERIFY2(!p.error, c.name);
      QVERIFY2(p.request.type == c.type, c.name);
      QVERIFY2(p.request.payload == c.payload, c.name);
    }
  }

  // The running instance: a query shows the window and searches for it (an
  // empty one keeps the field), a folder becomes the only filter.
  void requestsReachTheWindow() {
    // Two files in separate folders let the folder filter be judged by which rows survive.
    TestService tree({"plan/a.txt", "other/b.txt"});
    tree.install();
    AppDelegate d(tree.service());
    d.didFinishLaunching();
    SearchWindowController* c = d.windowController();
    SearchWindow* w = c->window();
    // Hiding first makes each later isVisible check prove that the request itself showed the
    // window.
    w->hide();
    QSignalSpy sent(c, &SearchWindowController::searchSent);

    d.handleRequest(HandOver::queryType, QByteArray("отчёт"));
    QVERIFY(w->isVisible());
    QCOMPARE(w->searchField->text(), QStringLiteral("отчёт"));
    QVERIFY(!sent.isEmpty());
    QCOMPARE(sent.last().at(1).toString(), QStringLiteral("отчёт"));

    w->hide();
    d.handleRequest(HandOver::queryType, QByteArray());
    QVERIFY(w->isVisible());
    QCOMPARE(w->searchField->text(), QStringLiteral("отчёт"));

    // Whatever a sender puts in the frame, the field gets one capped line.
    d.handleRequest(HandOver::queryType, QByteArray("a\nb\x01") + QByteArray(100000, 'x'));
    QCOMPARE(w->searchField->text().size(), HandOver::maxQueryLength);
    // The newline and \x01 each become one space, so the field starts with a b and then the x's.
    QVERIFY(w->searchField->text().startsWith(QStringLiteral("a b x")));

    const std::string plan = tree.path("plan");
    w->searchField->clear();
    w->hide();
    d.handleRequest(HandOver::folderType, QByteArray::fromStdString(plan));
    QVERIFY(w->isVisible());
    FilterState only;
    only.pathPrefix = plan;
    // The sidebar must equal a FilterState holding only this path prefix, so any leftover filter
    // fails the comparison.
    QVERIFY(w->sidebar->state() == only);
    QCOMPARE(w->hintLabel->text(), QStringLiteral("Ищу в папке «plan»"));
    // Rows may arrive after the request returns, so the check retries until its timeout.
    QTRY_VERIFY(!c->rows().empty());
    for (const ResultRow& r : c->rows()) QVERIFY(r.path.starts_with(plan));

    // Not a path: ignored.
    d.handleRequest(HandOver::folderType, QByteArray("relative"));
    QVERIFY(w->sidebar->state() == only);
  }

  // A start with a request applies it once its window is up.
  void launchRequestWaitsForTheWindow() {
    TestService tree({"a.txt"});
    tree.install();
    AppDelegate d(tree.service());
    d.handleRequest(HandOver::queryType, "early");  // no window yet: nothing
    // The query early left no trace: only this stored request is applied by didFinishLaunching, as
    // the field text shows.
    d.setLaunchRequest({HandOver::queryType, "plan"});
    d.didFinishLaunching();
    QCOMPARE(d.windowController()->window()->searchField->text(), QStringLiteral("plan"));
  }

  void trayIconFollowsSetting() {
    TestService tree({"a.txt"});
    tree.install();
    // Forcing tray availability makes the icon appear even where the machine running the test has
    // no tray.
    AppDelegate::trayAvailableForTesting = true;
    AppDelegate d(tree.service());
    d.didFinishLaunching();
    SearchWindow* w = d.windowController()->window();
    QSystemTrayIcon* item = d.statusItem();
    QVERIFY(item);
    QCOMPARE(item->toolTip(), QStringLiteral("Mivol (Alt+Space)"));
    w->hide();
    // Emitting activated with Trigger stands in for a click on the icon.
    emit item->activated(QSystemTrayIcon::Trigger);
    QVERIFY(w->isVisible());
    emit item->activated(QSystemTrayIcon::Context);  // only a click toggles
    QVERIFY(w->isVisible());

    // Off and on again: a working item each time.
    for (int round = 0; round < 2; ++round) {
      // A stored false removes the icon.
      platform::Defaults::shared().set("showMenuBarIcon", false);
      d.applyMenuBarIconSetting();
      QVERIFY(!d.statusItem());
      platform::Defaults::shared().set("showMenuBarIcon", "no");  // not a Boolean: shown
      d.applyMenuBarIconSetting();
      QVERIFY(d.statusItem());
      w->hide();
      emit d.statusItem()->activated(QSystemTrayIcon::Trigger);
      QVERIFY(w->isVisible());
    }

    // A desktop without a tray gets none.
    AppDelegate::trayAvailableForTesting = false;
    // The setting is still on, so the missing tray alone removes the icon.
    d.applyMenuBarIconSetting();
    QVERIFY(!d.statusItem());
  }
};

// QTEST_MAIN builds the application object and runs every private slot in declaration order, with
// init before each one.
QTEST_MAIN(HandOverTest)
#include "HandOver_test.moc"
