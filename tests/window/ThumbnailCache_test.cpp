// The thumbnail cache with a generator the test controls (one picture per
// key at a time, a cache emptied past 400, failures tried again, folders
// and untried types never generated, late pictures only on rows that still
// show their file), and the real generator on a small PNG, a small PDF, a
// damaged picture and a FIFO that carries a picture's name.
#include <sys/stat.h>

#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <fstream>

#include "gui/GuiTest.h"
#include "support/TempDir.h"
#include "window/ResultsModel.h"
#include "window/ThumbnailCache.h"

namespace {

ResultRow picture(const std::string& path, std::optional<int64_t> modified = 100) {
  ResultRow r;
  r.path = path;
  r.name = path.substr(path.find_last_of('/') + 1);
  r.modified = modified;
  r.kind = FileKind::image;
  return r;
}

QImage solid(int side) {
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(Qt::red);
  return image;
}

// A generator that answers when the test lets it, or at once.
struct Gate {
  std::atomic<int> calls{0};
  std::atomic<bool> hold{false};
  std::atomic<bool> fail{false};
  QSemaphore open;
  ThumbnailCache::Generator generator() {
    return [this](const std::string&, int pixels) -> std::optional<QImage> {
      ++calls;
      if (hold) open.acquire();
      if (fail) return std::nullopt;
      return solid(pixels);
    };
  }
};

// Asks and keeps what the completion got, and whether it came before the
// call returned.
struct Answer {
  bool called = false, atOnce = false, returned = false;
  std::optional<QImage> image;
};
std::shared_ptr<Answer> ask(ThumbnailCache& cache, const ResultRow& row) {
  auto answer = std::make_shared<Answer>();
  cache.thumbnail(row, 16, [answer](std::optional<QImage> image) {
    answer->called = true;
    answer->atOnce = !answer->returned;
    answer->image = std::move(image);
  });
  answer->returned = true;
  return answer;
}

}  // namespace

class ThumbnailCacheTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { GuiTest::initEnvironment(); }

  void key() {
    QCOMPARE(ThumbnailCache::key(picture("/a/b.png", 1700000000)), std::string("/a/b.png|1700000000"));
    QCOMPARE(ThumbnailCache::key(picture("/a/b.png", std::nullopt)), std::string("/a/b.png|0"));
  }

  // While a picture is made, the next asker gets nothing at once; the first
  // gets it later on the main thread; after that it answers from the cache
  // before returning.
  void oneGenerationAtATime() {
    Gate gate;
    gate.hold = true;
    ThumbnailCache cache(gate.generator());
    const ResultRow row = picture("/a/one.png");
    auto first = ask(cache, row);
    auto second = ask(cache, row);
    QVERIFY(!first->called);
    QVERIFY(second->called && second->atOnce && !second->image);
    gate.open.release();
    QTRY_VERIFY_WITH_TIMEOUT(first->called, 10000);
    QVERIFY(!first->atOnce && first->image);
    QCOMPARE(first->image->devicePixelRatio(), ThumbnailCache::scale());
    auto third = ask(cache, row);
    QVERIFY(third->atOnce && third->image);
    QCOMPARE(gate.calls.load(), 1);
    // A changed file is another key.
    gate.hold = false;
    auto changed = ask(cache, picture("/a/one.png", 200));
    QVERIFY(!changed->atOnce);
    QTRY_VERIFY_WITH_TIMEOUT(changed->called, 10000);
    QCOMPARE(gate.calls.load(), 2);
  }

  // Storing the 401st picture empties the cache; an earlier key is then
  // made again.
  void emptiedPastCapacity() {
    Gate gate;
    ThumbnailCache cache(gate.generator());
    std::vector<std::shared_ptr<Answer>> answers;
    for (int i = 0; i < 400; ++i) answers.push_back(ask(cache, picture("/p/" + std::to_string(i) + ".png")));
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(answers.begin(), answers.end(), [](auto& a) { return a->called; }), 20000);
    QCOMPARE(cache.cachedCount(), size_t(400));
    auto last = ask(cache, picture("/p/400.png"));
    QTRY_VERIFY_WITH_TIMEOUT(last->called, 10000);
    QCOMPARE(cache.cachedCount(), size_t(0));
    auto again = ask(cache, picture("/p/0.png"));
    QVERIFY(!again->atOnce);
    QTRY_VERIFY_WITH_TIMEOUT(again->called, 10000);
    QCOMPARE(gate.calls.load(), 402);
  }

  // A failure is not kept; folders and types the reader cannot read never
  // reach the generator.
  void failuresAndUntried() {
    Gate gate;
    gate.fail = true;
    ThumbnailCache cache(gate.generator());
    auto failed = ask(cache, picture("/a/bad.png"));
    QTRY_VERIFY_WITH_TIMEOUT(failed->called, 10000);
    QVERIFY(!failed->image);
    gate.fail = false;
    auto retried = ask(cache, picture("/a/bad.png"));
    QVERIFY(!retried->atOnce);
    QTRY_VERIFY_WITH_TIMEOUT(retried->image.has_value(), 10000);
    QCOMPARE(gate.calls.load(), 2);

    ResultRow folder = picture("/a/photos.png");
    folder.isDir = true;
    folder.kind = FileKind::folder;
    for (const ResultRow& r : {folder, picture("/a/raw.heic-unknown"), picture("/a/noext")}) {
      auto a = ask(cache, r);
      QVERIFY(a->atOnce && !a->image);
    }
    QCOMPARE(gate.calls.load(), 2);
  }

  // A picture that arrives after the rows changed lands only where its file
  // is still shown, wherever that is now.
  void latePicture() {
    Gate gate;
    gate.hold = true;
    ThumbnailCache cache(gate.generator());
    ResultsModel model;
    model.setThumbnailCache(&cache);
    model.setRows({picture("/a/A.png"), picture("/a/B.png")});
    QVERIFY(model.thumbnailFor(0).isNull());
    QTRY_COMPARE_WITH_TIMEOUT(gate.calls.load(), 1, 10000);
    model.setRows({picture("/a/C.png"), picture("/a/D.png"), picture("/a/A.png")});
    gate.open.release();
    auto thumb = [&](int r) { return model.data(model.index(r, 0), ResultsModel::ThumbnailRole); };
    QTRY_VERIFY_WITH_TIMEOUT(thumb(2).isValid(), 10000);
    QVERIFY(!thumb(0).isValid() && !thumb(1).isValid());
    // Asked once per answer: painting the row again asks nothing more.
    gate.hold = false;
    model.thumbnailFor(2);
    model.thumbnailFor(2);
    QCOMPARE(gate.calls.load(), 1);
    // Folders and other kinds never ask.
    ResultRow text = picture("/a/t.txt");
    text.kind = FileKind::document;
    model.setRows({text});
    QVERIFY(model.thumbnailFor(0).isNull());
    QCOMPARE(gate.calls.load(), 1);
  }

  // The real generator: small pictures of a PNG and a PDF; nothing for a
  // damaged picture; a FIFO named like a picture is answered (with nothing)
  // without blocking a worker.
  void realGenerator() {
    TempDir dir;
    QImage wide(300, 100, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    QVERIFY(wide.save(QString::fromStdString(dir / "wide.png")));
    {
      QPdfWriter pdf(QString::fromStdString(dir / "doc.pdf"));
      QPainter p(&pdf);
      p.drawText(100, 100, QStringLiteral("страница"));
    }
    dir.write("broken.png", "not a picture at all");
    QCOMPARE(mkfifo((dir / "x.png").c_str(), 0600), 0);

    const auto png = ThumbnailCache::generate(dir / "wide.png", 32);
    QVERIFY(png);
    QCOMPARE(png->size(), QSize(32, 10));
    const auto page = ThumbnailCache::generate(dir / "doc.pdf", 32);
    QVERIFY(page);
    QVERIFY(page->width() <= 32 && page->height() == 32);
    QVERIFY(!ThumbnailCache::generate(dir / "broken.png", 32));
    QVERIFY(!ThumbnailCache::generate(dir / "missing.png", 32));

    ThumbnailCache cache;
    auto fifo = ask(cache, picture(dir / "x.png"));
    QTRY_VERIFY_WITH_TIMEOUT(fifo->called, 1000);
    QVERIFY(!fifo->image);
  }

  // Pictures stored with a palette (1, 2, 4 or 8 bits an index, with and
  // without transparent entries) are drawn in their own colours: four
  // squares of 100 pixels, each of one colour of the palette.
  void palettePictures_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("colours");
    QTest::addColumn<bool>("transparent");
    QTest::newRow("8 bits") << int(QImage::Format_Indexed8) << 4 << false;
    QTest::newRow("8 bits, a transparent entry") << int(QImage::Format_Indexed8) << 4 << true;
    QTest::newRow("1 bit") << int(QImage::Format_Mono) << 2 << false;
  }
  void palettePictures() {
    QFETCH(int, format);
    QFETCH(int, colours);
    QFETCH(bool, transparent);
    const QList<QRgb> table{qRgb(230, 20, 20), qRgb(20, 180, 40), qRgb(30, 40, 220), qRgb(240, 220, 10)};
    QImage paletted(200, 200, QImage::Format(format));
    paletted.setColorTable(table.mid(0, colours));
    if (transparent) paletted.setColor(3, qRgba(240, 220, 10, 0));
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x) paletted.setPixel(x, y, static_cast<uint>(((x / 100) + 2 * (y / 100)) % colours));
    TempDir dir;
    QVERIFY(paletted.save(QString::fromStdString(dir / "paletted.png")));
    const auto small = ThumbnailCache::generate(dir / "paletted.png", 16);
    QVERIFY(small);
    QCOMPARE(small->size(), QSize(16, 16));
    for (int square = 0; square < 4; ++square) {
      const QColor got = small->pixelColor(4 + 8 * (square % 2), 4 + 8 * (square / 2));
      const QColor want = QColor::fromRgba(paletted.color(square % colours));
      if (want.alpha() == 0) {
        QCOMPARE(got.alpha(), 0);
        continue;
      }
      QVERIFY2(std::abs(got.red() - want.red()) < 12 && std::abs(got.green() - want.green()) < 12 &&
                   std::abs(got.blue() - want.blue()) < 12,
               qPrintable(QStringLiteral("square %1: %2, not %3").arg(square).arg(got.name(), want.name())));
    }
  }
};

QTEST_MAIN(ThumbnailCacheTest)
#include "ThumbnailCache_test.moc"
