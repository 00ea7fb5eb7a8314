// What the search window says about itself: the status line and its
// clearing, the indexing overlay, the hint line with its action hints and
// width switch, the attention request of a finished scan, and the empty
// state. The window's timers run on a manual clock that the tests move.
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "gui/GuiTest.h"
#include "platform/Clock.h"
#include "service/Frecency.h"
#include "service/IndexController.h"
#include "window/ElidedLabel.h"
#include "window/SearchField.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"
#include "window/SidebarView.h"
#include "window/StatusLine.h"

using namespace std::chrono_literals;

class StatusLineTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { GuiTest::initEnvironment(); }
  void init() {
    GuiTest::resetSettings();
    Frecency::clear();
  }

  void statusLine_data() {
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("rows");
    QTest::addColumn<double>("ms");
    QTest::addColumn<bool>("scanning");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QStringList>("issues");
    QTest::addColumn<QString>("line");
    QTest::newRow("index size only") << "" << qint64(0) << 0 << 0.0 << false << "" << QStringList{}
                                     << "записей: 0";
    QTest::newRow("an answer") << "" << qint64(1234567) << 200 << 12.4 << false << "" << QStringList{}
                               << "записей: 1 234 567 · найдено: 200 · 12 мс";
    QTest::newRow("0.3 ms") << "" << qint64(5) << 1 << 0.3 << false << "" << QStringList{}
                            << "записей: 5 · найдено: 1 · 0 мс";
    QTest::newRow("recently opened") << "" << qint64(5) << 2 << 0.0 << false << "Недавно открытые" << QStringList{}
                                     << "записей: 5 · найдено: 2 · Недавно открытые";
    QTest::newRow("everything") << "Готово" << qint64(1000) << 3 << 7.5 << true << "Похожие имена"
                                << QStringList{"a", "b", "c"}
                                << "Готово · записей: 1 000 · найдено: 3 · 8 мс · индексация… · Похожие имена · ⚠ a; b; c";
  }
  void statusLine() {
    QFETCH(QString, statusText);
    QFETCH(qint64, total);
    QFETCH(int, rows);
    QFETCH(double, ms);
    QFETCH(bool, scanning);
    QFETCH(QString, note);
    QFETCH(QStringList, issues);
    QFETCH(QString, line);
    StatusLine::Facts f{statusText, total, static_cast<size_t>(rows), ms, scanning, std::nullopt, {}};
    if (!note.isEmpty()) f.note = note.toStdString();
    for (const QString& i : issues) f.issues.push_back(i.toStdString());
    QCOMPARE(StatusLine::compose(f), line);
  }

  // While the first index is built the overlay covers the main column with
  // the latest status text; a rescan of an index with entries only says
  // "индексация…" in the status line.
  void overlayOnlyForTheFirstIndex() {
    TestService tree({"a.txt", "b.txt"});
    SearchWindowController c(tree.service());
    SearchWindow& w = *c.window();
    w.show();
    tree.service().onStatus = [&](const std::string& s) { c.setStatus(s); };
    {
      ScanHold hold(tree);
      tree.service().start();
      QTRY_VERIFY_WITH_TIMEOUT(hold.held(), 30000);
      c.refreshStatus();
      QVERIFY(w.indexingOverlay->isVisible());
      QCOMPARE(w.indexingSubtitle->text(),
               c.statusText().isEmpty() ? QStringLiteral("Готовлю индекс…") : c.statusText());
      c.setStatus("Индексирую… найдено: 2");
      QTRY_COMPARE(w.indexingSubtitle->text(), QStringLiteral("Индексирую… найдено: 2"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!tree.service().isScanning(), 30000);
    c.refreshStatus();
    QVERIFY(w.indexingOverlay->isHidden());
    {
      ScanHold hold(tree);
      tree.service().rebuild();
      QTRY_VERIFY_WITH_TIMEOUT(hold.held(), 30000);
      c.refreshStatus();
      QVERIFY(w.indexingOverlay->isHidden());
      QVERIFY(w.statusLabel->text().contains(QStringLiteral("индексация…")));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!tree.service().isScanning(), 30000);
    tree.service().onStatus = nullptr;
  }

  // A status text shows from the next turn and goes after its 6 s; the
  // same text set again meanwhile is cleared by the first timer.
  void statusTextClears() {
    TestService tree({"a.txt"});
    tree.install();
    platform::ManualClock clock;
    SearchWindowController c(tree.service(), clock);
    QCOMPARE(c.status().statusClearDelay, 6.0);
    c.setStatus("Первый");
    clock.runDue();
    QVERIFY(c.window()->statusLabel->text().startsWith(QStringLiteral("Первый · ")));
    clock.advance(6s - 1ms);
    QCOMPARE(c.statusText(), QStringLiteral("Первый"));
    clock.advance(1ms);
    QCOMPARE(c.statusText(), QString());
    QCOMPARE(c.window()->statusLabel->text(), QStringLiteral("записей: 2"));

    c.setStatus("Снова");
    clock.advance(150ms);
    c.setStatus("Снова");
    clock.advance(6s - 150ms - 1ms);
    QCOMPARE(c.statusText(), QStringLiteral("Снова"));
    clock.advance(1ms);
    QCOMPARE(c.statusText(), QString());

    // A different text meanwhile keeps the line for its own time.
    c.setStatus("Старый");
    clock.advance(150ms);
    c.setStatus("Новый");
    clock.advance(6s - 1ms);
    QCOMPARE(c.statusText(), QStringLiteral("Новый"));
    clock.advance(1ms);
    QCOMPARE(c.statusText(), QString());
  }

  // Action hints: a newer hint keeps the line for its own time; the same
  // hint twice goes with the first one's time; then the keyboard hint
  // returns.
  void actionHints() {
    TestService tree({"a.txt"});
    tree.install();
    platform::ManualClock clock;
    SearchWindowController c(tree.service(), clock);
    QCOMPARE(c.status().actionHintDelay, 4.0);
    ElidedLabel& hint = *c.window()->hintLabel;
    const QString base = c.hintBaseText();

    c.showActionHint(QStringLiteral("Первая"));
    QCOMPARE(hint.text(), QStringLiteral("Первая"));
    clock.advance(150ms);
    c.showActionHint(QStringLiteral("Вторая"));
    clock.advance(4s - 150ms);
    QCOMPARE(hint.text(), QStringLiteral("Вторая"));
    clock.advance(150ms - 1ms);
    QCOMPARE(hint.text(), QStringLiteral("Вторая"));
    clock.advance(1ms);
    QCOMPARE(hint.text(), base);
    QCOMPARE(c.actionHint(), QString());

    c.showActionHint(QStringLiteral("Та же"));
    clock.advance(150ms);
    c.showActionHint(QStringLiteral("Та же"));
    clock.advance(4s - 150ms);
    QCOMPARE(hint.text(), base);
  }

  // Below 860 pixels of main column the short keyboard hint; a pending
  // action hint stays until its time is over.
  void hintWidth() {
    TestService tree({"a.txt"});
    tree.install();
    platform::ManualClock clock;
    SearchWindowController c(tree.service(), clock);
    SearchWindow& w = *c.window();
    w.show();
    auto mainWidth = [&](int width) {
      w.resize(width + w.sidebarWidth(), w.height());
      c.updateHintText();
      QCOMPARE(w.mainView->width(), width);
    };
    mainWidth(860);
    QCOMPARE(w.hintLabel->text(), SearchWindowController::longHint());
    mainWidth(859);
    QCOMPARE(w.hintLabel->text(), SearchWindowController::shortHint());
    QCOMPARE(SearchWindowController::shortHint(), QStringLiteral("↵ открыть · Ctrl+↵ файловый менеджер"));

    mainWidth(860);
    c.showActionHint(QStringLiteral("Поиск сохранён: x"));
    mainWidth(859);
    QCOMPARE(w.hintLabel->text(), QStringLiteral("Поиск сохранён: x"));
    QCOMPARE(c.hintBaseText(), SearchWindowController::shortHint());
    clock.advance(4s);
    QCOMPARE(w.hintLabel->text(), SearchWindowController::shortHint());
  }

  // A finished scan asks for attention only while the window is in the
  // background.
  void finishedScanAsksForAttention() {
    TestService tree({"a.txt"});
    tree.install();
    SearchWindowController c(tree.service());
    QSignalSpy attention(&c, &SearchWindowController::attentionRequested);
    c.setStatus("Готово. Записей: 2");
    QCOMPARE(attention.count(), 1);
    c.setStatus("Индексирую…");
    QCOMPARE(attention.count(), 1);
    c.window()->show();
    QApplication::setActiveWindow(c.window());
    QTRY_VERIFY(c.window()->isActiveWindow());
    c.setStatus("Готово. Записей: 2");
    QCOMPARE(attention.count(), 1);
  }

  // The empty state's four cases.
  void emptyState() {
    TestService tree({"docs/a.txt"});
    tree.install();
    SearchWindowController c(tree.service());
    SearchWindow& w = *c.window();
    w.show();
    auto run = [&](const QString& text) {
      QSignalSpy applied(&c, &SearchWindowController::answerApplied);
      w.searchField->setText(text);
      c.runSearch(true);
      QTRY_VERIFY(applied.count() >= 1);
    };
    const QString invite = QStringLiteral("Начните вводить имя файла или папки");
    const QString nothing = QStringLiteral("Ничего не найдено. Проверьте фильтры и раскладку клавиатуры.");

    run(QStringLiteral(" \t"));
    QCOMPARE(w.emptyLabel->text(), invite);
    QVERIFY(w.emptyLabel->isVisible() && w.emptyIcon->isVisible());

    Frecency::registerOpen(tree.path("docs/a.txt"));
    run(QString());
    QVERIFY(!c.rows().empty());
    QVERIFY(w.emptyLabel->isHidden() && w.emptyIcon->isHidden());

    run(QStringLiteral("zzzz"));
    QCOMPARE(w.emptyLabel->text(), nothing);
    QVERIFY(w.emptyLabel->isVisible());

    FilterState audio;
    audio.kind = FileKind::audio;
    w.sidebar->setState(audio);
    run(QString());
    QVERIFY(c.rows().empty());
    QCOMPARE(w.emptyLabel->text(), nothing);
  }
};

QTEST_MAIN(StatusLineTest)
#include "StatusLine_test.moc"
