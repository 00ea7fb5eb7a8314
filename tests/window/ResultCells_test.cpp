// What the result cells show: sizes, marks of the query words, shortened
// folders, dates in each mode, type icons, names shown literally, and marks
// kept on what stays visible of a name cut in the middle.
#include <QFontMetrics>
#include <QPixmap>
#include <QTest>
#include <QTextDocument>

#include <cstdlib>
#include <ctime>

#include "gui/GuiTest.h"
#include "platform/Defaults.h"
#include "ui/CellText.h"
#include "window/Highlighting.h"
#include "window/Icons.h"
#include "window/ResultCellDelegate.h"
#include "window/ResultsModel.h"

namespace {

// Writes each range as start+length in the order given, joined by commas. No ranges gives an empty
// string, which the data rows use to mean no marks.
QString describe(const std::vector<Highlighting::Range>& ranges) {
  QStringList out;
  for (const auto& r : ranges) out << QStringLiteral("%1+%2").arg(r.start).arg(r.length);
  return out.join(',');
}

// The name is whatever follows the last slash. For a path with no slash, find_last_of returns
// npos, and npos plus one wraps to 0, so the whole path becomes the name.
ResultRow row(const std::string& path, bool isDir = false, FileKind kind = FileKind::other) {
  ResultRow r;
  r.path = path;
  r.name = path.substr(path.find_last_of('/') + 1);
  r.isDir = isDir;
  r.kind = kind;
  return r;
}

}  // namespace

class ResultCellsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { GuiTest::initEnvironment(); }

  void humanSize_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    // Sizes go in steps of 1024, with one decimal and a comma. 1536/1024 = 1.5 gives "1,5 КБ",
    // while 1280/1024 = 1.25 rounds half to even to "1,2 КБ". A negative size shows a dash.
    QTest::newRow("negative") << qint64(-1) << "—";
    QTest::newRow("zero") << qint64(0) << "0 Б";
    QTest::newRow("1023") << qint64(1023) << "1023 Б";
    QTest::newRow("1024") << qint64(1024) << "1 КБ";
    QTest::newRow("1280, half to even") << qint64(1280) << "1,2 КБ";
    QTest::newRow("1536") << qint64(1536) << "1,5 КБ";
    // 1048575 bytes is 1023.999 KiB. It rounds to "1024 КБ" without moving up to МБ.
    QTest::newRow("just under a step") << qint64(1048575) << "1024 КБ";
    QTest::newRow("1048576") << qint64(1048576) << "1 МБ";
    QTest::newRow("1,25 MiB, half to even") << qint64(1310720) << "1,2 МБ";
    // 2048 shifted left by 40 is 2048 TiB. There is no unit past ТБ, so the number stays as it is,
    // without digit grouping.
    QTest::newRow("no grouping past the last unit") << (qint64(2048) << 40) << "2048 ТБ";
  }
  void humanSize() {
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(CellText::humanSize(bytes), text);
  }

  void highlight_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("marks");
    // Only "report" is marked: the exclusion, the ext: operator and the path are dropped, and case
    // is ignored, giving 7+6.
    QTest::newRow("operators, exclusions, paths left out")
        << "Annual Report.pdf" << "report !old ext:pdf /Users" << "7+6";
    QTest::newRow("accents and case") << "Resume.doc" << "résumé" << "0+6";
    // Positions count UTF-16 units. Each combining accent is a unit of its own, so the two-mark
    // spelling spans 8.
    QTest::newRow("decomposed accents") << QString::fromUtf8("Re\u0301sume\u0301.doc") << "résumé" << "0+8";
    QTest::newRow("capitals with accents") << "ÉCOLE.txt" << "ecole" << "0+5";
    // Only the first alternative of "jpg|png" is searched, so a .png name gets no mark.
    QTest::newRow("first alternative only") << "a.png" << "jpg|png" << "";
    QTest::newRow("first alternative marked") << "a.jpg" << "jpg|png" << "2+3";
    // A query made only of bars is searched as written and "||" is not found. A single bar matches
    // the bar at 2.
    QTest::newRow("only bars, used whole") << "ab|cd" << "||" << "";
    QTest::newRow("one bar") << "ab|cd" << "|" << "2+1";
    QTest::newRow("no overlapping occurrences") << "aaa" << "aa" << "0+2";
    // Occurrences do not overlap and are listed word by word: "rep" at 0 and 7, then "port" at 2
    // and 9.
    QTest::newRow("every occurrence, words in order") << "report report" << "rep port" << "0+3,7+3,2+4,9+4";
    // The soft hyphen is skipped while matching but counted in the length, so the mark spans 7.
    QTest::newRow("soft hyphen in the name") << QString::fromUtf8("re\u00ADport.txt") << "report" << "0+7";
    QTest::newRow("only a soft hyphen") << "report.txt" << QString::fromUtf8("\u00AD") << "";
    QTest::newRow("only combining marks") << "report.txt" << QString::fromUtf8("\u0301\u0308") << "";
    // The emoji takes two UTF-16 units, so the match starts at 2.
    QTest::newRow("UTF-16 positions") << QString::fromUtf8("😀report") << "report" << "2+6";
    QTest::newRow("query syntax searched literally") << "a*b.txt" << "a*b" << "0+3";
    QTest::newRow("empty query") << "report" << "   " << "";
  }
  void highlight() {
    QFETCH(QString, name);
    QFETCH(QString, query);
    QFETCH(QString, marks);
    QCOMPARE(describe(Highlighting::ranges(name, query)), marks);
  }

  void folder_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("shown");
    QTest::newRow("home itself") << "/home/anna" << "/home/anna" << "~";
    QTest::newRow("below home") << "/home/anna/Docs/Work" << "/home/anna" << "~/Docs/Work";
    // Home shortens a path only at a folder boundary. "/home/annabel" merely shares the first
    // letters and stays whole. An empty home shortens nothing.
    QTest::newRow("a longer name beside home") << "/home/annabel/x" << "/home/anna" << "/home/annabel/x";
    QTest::newRow("root") << "/" << "/home/anna" << "/";
    QTest::newRow("no home") << "/home/anna" << "" << "/home/anna";
  }
  void folder() {
    QFETCH(QString, folder);
    QFETCH(QString, home);
    QFETCH(QString, shown);
    QCOMPARE(CellText::folder(folder.toStdString(), home.toStdString()), shown);
  }

  // Local time of a fixed zone; the relative mode counts calendar steps.
  void dates_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<qint64>("offset");  // now minus the date, seconds
    QTest::addColumn<QString>("text");
    // Mode 0 is full, 1 is short and 2 is relative. Any other mode prints the full form.
    QTest::newRow("full") << 0 << qint64(0) << "31.12.2024 23:59";
    QTest::newRow("short") << 1 << qint64(0) << "31.12.24";
    QTest::newRow("unknown mode is full") << 7 << qint64(0) << "31.12.2024 23:59";
    QTest::newRow("minutes ago") << 2 << qint64(300) << "5 минут назад";
    QTest::newRow("hours ago") << 2 << qint64(3 * 3600 + 50) << "3 часа назад";
    // A negative offset puts the date in the future: two days and ten seconds ahead reads "через 2
    // дня".
    QTest::newRow("days ahead") << 2 << qint64(-2 * 86400 - 10) << "через 2 дня";
    // Counted in calendar steps, 400 days is one year.
    QTest::newRow("a year ago") << 2 << qint64(400 * 86400) << "1 год назад";
  }
  void dates() {
    QFETCH(int, mode);
    QFETCH(qint64, offset);
    QFETCH(QString, text);
    // TZ changes for this test only. refreshDateFormats follows each tzset so the cached formats
    // match the zone. A TZ that was unset before is unset again rather than left empty.
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "Europe/Moscow");
    tzset();
    CellText::refreshDateFormats();
    const int64_t when = 1735678740;  // 2024-12-31 20:59 UTC, 23:59 in Moscow
    // The third argument is "now", so the offset sets how far the date lies behind it.
    QCOMPARE(CellText::date(when, mode, when + offset), text);
    // A missing date shows a dash in every mode.
    QCOMPARE(CellText::date(std::nullopt, mode), QStringLiteral("—"));
    if (oldTz.isNull()) qunsetenv("TZ"); else qputenv("TZ", oldTz);
    tzset();
    CellText::refreshDateFormats();
  }

  void dateModeSetting() {
    auto& store = platform::Defaults::shared();
    // Settings are reset before and after, so the stored mode does not reach other tests.
    GuiTest::resetSettings();
    QCOMPARE(CellText::dateMode(), 0);
    // Stored values outside 0 to 2, such as 7 or -1, read back as mode 0.
    for (auto [stored, mode] : {std::pair{1, 1}, {2, 2}, {7, 0}, {-1, 0}}) {
      store.set("dateFormatMode", stored);
      QCOMPARE(CellText::dateMode(), mode);
    }
    GuiTest::resetSettings();
  }

  void iconKeys_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("isDir");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("key");
    // The directory flag gives "folder" even for a .pdf name, and the app kind gives "app".
    // Otherwise the last extension is lowercased, Cyrillic included. A name with no extension, or
    // only a leading dot, gets "file".
    QTest::newRow("folder") << "/a/Docs.pdf" << true << int(FileKind::folder) << "folder";
    QTest::newRow("application") << "/a/Tool.AppImage" << false << int(FileKind::app) << "app";
    QTest::newRow("no extension") << "/a/README" << false << int(FileKind::other) << "file";
    QTest::newRow("hidden file") << "/a/.bashrc" << false << int(FileKind::other) << "file";
    QTest::newRow("capitals") << "/a/photo.JPG" << false << int(FileKind::image) << "jpg";
    QTest::newRow("last extension") << "/a/x.tar.GZ" << false << int(FileKind::archive) << "gz";
    QTest::newRow("Cyrillic") << "/a/Фото.ЖПГ" << false << int(FileKind::other) << "жпг";
  }
  void iconKeys() {
    QFETCH(QString, path);
    QFETCH(bool, isDir);
    QFETCH(int, kind);
    QFETCH(QString, key);
    // The int column becomes a FileKind again through fromPosition.
    const ResultRow r = row(path.toStdString(), isDir, *FileKind::fromPosition(uint8_t(kind)));
    QCOMPARE(QString::fromStdString(Icons::key(r)), key);
    // Every key must give an icon that draws at 16 pixels.
    QVERIFY(!Icons::icon(r).pixmap(16, 16).isNull());
  }

  // Extensions differing in case share one icon; the tray glass stands with
  // its handle at the bottom right.
  void iconsShared() {
    // Equal cache keys show that both names get one cached icon, whatever the case of the
    // extension.
    QCOMPARE(Icons::icon(row("/a/x.JPG")).cacheKey(), Icons::icon(row("/a/y.jpg")).cacheKey());
    const QIcon glass = Icons::menuBarIcon();
    QVERIFY(glass.isMask());
    // A scale of 1.0 keeps the image at exactly 18 by 18, so the pixel checks below land on fixed
    // places.
    const QImage image = glass.pixmap(QSize(18, 18), 1.0).toImage();
    QCOMPARE(image.size(), QSize(18, 18));
    QVERIFY(qAlpha(image.pixel(14, 14)) > 0);   // the handle
    QCOMPARE(qAlpha(image.pixel(15, 3)), 0);     // nothing at the top right
    QVERIFY(qAlpha(image.pixel(7, 8)) > 0);      // the dot in the glass
  }

  // Names and paths are never read as markup, and invalid UTF-8 shows as
  // U+FFFD; the folder carries only the offline mark.
  void literalTexts() {
    ResultsModel model;
    ResultRow html = row("/srv/<img src=x>/<b>x.txt");
    ResultRow broken = row(std::string("/srv/bad\xff.txt"));
    ResultRow offline = row("/media/disk/a.txt");
    offline.isOffline = true;
    ResultRow folder = row("/srv/dir", true, FileKind::folder);
    model.setRows({html, broken, offline, folder});
    auto text = [&](int r, int c, int role = Qt::DisplayRole) { return model.data(model.index(r, c), role).toString(); };
    // The name column shows the text after the last slash as typed, tags included.
    QCOMPARE(text(0, ResultsModel::nameColumn), QStringLiteral("<b>x.txt"));
    QTextDocument tip;
    // The tooltip is HTML. Parsing it back gives the raw path, which shows the path was escaped.
    tip.setHtml(text(0, ResultsModel::nameColumn, Qt::ToolTipRole));
    QCOMPARE(tip.toPlainText(), QStringLiteral("/srv/<img src=x>/<b>x.txt"));
    QCOMPARE(text(1, ResultsModel::nameColumn), QString::fromUtf8("bad\uFFFD.txt"));
    // An offline row's folder column is its folder plus a separator and the mark, and its name
    // tooltip explains the mark.
    QCOMPARE(text(2, ResultsModel::folderColumn), QStringLiteral("/media/disk  ·  нет связи"));
    QCOMPARE(text(2, ResultsModel::nameColumn, Qt::ToolTipRole),
             QStringLiteral("Диск не подключён — имя сохранено в индексе"));
    QCOMPARE(text(0, ResultsModel::folderColumn), QStringLiteral("/srv/<img src=x>"));
    // The folder row has no size or date set, so both show a dash.
    QCOMPARE(text(3, ResultsModel::sizeColumn), QStringLiteral("—"));
    QCOMPARE(text(3, ResultsModel::dateColumn), QStringLiteral("—"));
  }

  // A name cut in the middle keeps the marks that stay visible, moved to
  // their new places; a mark in the cut part goes.
  void elidedMarks() {
    const QFontMetrics metrics(QFont(QStringLiteral("DejaVu Sans"), 10));
    const QString text = QStringLiteral("report") + QString(60, u'x') + QStringLiteral("report");
    // The width fits "report", ten x's, an ellipsis, ten x's and "report", so a middle cut keeps
    // both words at the ends.
    const int width = metrics.horizontalAdvance(QStringLiteral("reportxxxxxxxxxx…xxxxxxxxxxreport"));
    // The marks for the full text go in, and elide returns the shortened text with the marks moved
    // to match it.
    const auto cut = ResultCellDelegate::elide(text, Highlighting::ranges(text, "report"), metrics, width);
    QVERIFY(cut.text.size() < text.size());
    QCOMPARE(cut.marks.size(), size_t(2));
    // Each kept mark must still cover "report" in the shortened text, so the second mark has moved
    // back by the length removed.
    for (const auto& m : cut.marks) QCOMPARE(cut.text.mid(m.start, m.length), QStringLiteral("report"));

    // Here "report" sits in the middle, in the part the ellipsis replaces, so its mark is dropped.
    const QString middle = QString(40, u'x') + QStringLiteral("report") + QString(40, u'x');
    const auto gone = ResultCellDelegate::elide(middle, Highlighting::ranges(middle, "report"), metrics, width);
    QVERIFY(!gone.text.contains(QStringLiteral("report")));
    QVERIFY(gone.marks.empty());

    // With room to spare, the text and its marks come back unchanged.
    const auto whole = ResultCellDelegate::elide(QStringLiteral("report"), {{0, 6}}, metrics, 1000);
    QCOMPARE(whole.text, QStringLiteral("report"));
    QCOMPARE(describe(whole.marks), QStringLiteral("0+6"));
  }
};

QTEST_MAIN(ResultCellsTest)
#include "ResultCells_test.moc"
