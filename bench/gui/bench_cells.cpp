// vantrel-bench cells: the result list of 1,000 rows from a generated tree
// of large JPEGs and PDFs (and other files), drawn offscreen through the
// real model, cell delegate and thumbnail cache, scrolled page by page. For
// each page: the time to paint the viewport (as it is scrolled to, and again
// once its thumbnails are in), the time until every thumbnail of the page
// shows, and, all along, the largest gap between ticks of a 1 ms timer on
// the main thread (what the window would stall while thumbnails are made).
#include <sys/stat.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "bench/bench.h"
#include "index/FileIndex.h"
#include "platform/qt/MainQueue.h"
#include "window/ResultsModel.h"
#include "window/ResultsTable.h"
#include "window/ThumbnailCache.h"

namespace fs = std::filesystem;

namespace {

// A photo-like picture: smooth colour fields with some grain, so it
// compresses the way camera pictures do.
QByteArray makeJpeg(int width, int height, quint32 seed) {
  QImage image(width, height, QImage::Format_RGB32);
  QRandomGenerator random(seed);
  QPainter p(&image);
  QLinearGradient sky(0, 0, width, height);
  sky.setColorAt(0, QColor::fromHsv(static_cast<int>(random.bounded(360)), 120, 230));
  sky.setColorAt(1, QColor::fromHsv(static_cast<int>(random.bounded(360)), 200, 90));
  p.fillRect(image.rect(), sky);
  p.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < 400; ++i) {
    QColor c = QColor::fromHsv(static_cast<int>(random.bounded(360)), 160, 200);
    c.setAlpha(90);
    p.setBrush(c);
    p.setPen(Qt::NoPen);
    const int r = 20 + static_cast<int>(random.bounded(width / 6));
    p.drawEllipse(QPoint(static_cast<int>(random.bounded(width)), static_cast<int>(random.bounded(height))), r, r);
  }
  p.end();
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const int n = static_cast<int>(random.bounded(24)) - 12;
      const QRgb v = line[x];
      line[x] = qRgb(std::clamp(qRed(v) + n, 0, 255), std::clamp(qGreen(v) + n, 0, 255), std::clamp(qBlue(v) + n, 0, 255));
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return bytes;
}

// A few A4 pages of text and drawing with a large photo on the first one.
void makePdf(const QString& path, const QByteArray& photo) {
  QPdfWriter writer(path);
  writer.setResolution(300);
  writer.setPageSize(QPageSize(QPageSize::A4));
  QPainter p(&writer);
  QImage image;
  image.loadFromData(photo);
  for (int page = 0; page < 3; ++page) {
    if (page) writer.newPage();
    const QRect area = p.viewport();
    if (page == 0) p.drawImage(QRect(area.left(), area.top(), area.width(), area.height() / 2), image);
    QFont f = p.font();
    f.setPointSize(10);
    p.setFont(f);
    for (int line = 0; line < 60; ++line)
      p.drawText(QPoint(area.left() + 40, area.height() / 2 + 80 + line * 55),
                 QStringLiteral("Строка %1 страницы %2: съешь же ещё этих мягких французских булок").arg(line).arg(page));
    for (int i = 0; i < 200; ++i) p.drawLine(area.left() + i * 10, area.top(), area.right() - i * 10, area.bottom());
  }
}

std::string writeBytes(const std::string& path, const QByteArray& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.constData(), bytes.size());
  return path;
}

// The tree: every tenth file in groups of 4 JPEGs, 2 PDFs and 4 other
// files. Made once; a later run over the same folder reuses it.
std::vector<std::string> makeTree(const std::string& root, int count) {
  const std::string marker = root + "/.complete-" + std::to_string(count);
  std::vector<std::string> paths;
  const char* const others[] = {"txt", "docx", "zip", "mp3"};
  for (int i = 0; i < count; ++i) {
    char name[64];
    const int slot = i % 10;
    const char* ext = slot < 4 ? "jpg" : slot < 6 ? "pdf" : others[slot - 6];
    std::snprintf(name, sizeof name, "/file-%04d.%s", i, ext);
    paths.push_back(root + name);
  }
  if (fs::exists(marker)) return paths;
  fs::create_directories(root);
  std::fprintf(stderr, "writing %d files into %s...\n", count, root.c_str());
  std::vector<QByteArray> photos;
  for (quint32 s = 0; s < 4; ++s) photos.push_back(makeJpeg(4000, 3000, 7 + s));
  std::vector<std::string> pdfs;
  for (int s = 0; s < 2; ++s) {
    const std::string pdf = root + "/.model-" + std::to_string(s) + ".pdf";
    makePdf(QString::fromStdString(pdf), photos[static_cast<size_t>(s)]);
    pdfs.push_back(pdf);
  }
  for (int i = 0; i < count; ++i) {
    const std::string& path = paths[static_cast<size_t>(i)];
    const int slot = i % 10;
    if (slot < 4) {
      writeBytes(path, photos[static_cast<size_t>((i / 10 + slot) % 4)]);
    } else if (slot < 6) {
      fs::copy_file(pdfs[static_cast<size_t>(slot - 4)], path, fs::copy_options::overwrite_existing);
    } else {
      writeBytes(path, QByteArray(4096, 'x'));
    }
  }
  std::ofstream(marker) << "ok\n";
  return paths;
}

std::vector<ResultRow> rowsOf(const std::vector<std::string>& paths) {
  std::vector<ResultRow> rows;
  for (const std::string& path : paths) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) continue;
    ResultRow r;
    r.path = path;
    r.name = path.substr(path.find_last_of('/') + 1);
    r.size = st.st_size;
    r.modified = st.st_mtime;
    r.kind = FileKind::fromPosition(FileIndex::kindCode(r.name, false)).value_or(FileKind::other);
    rows.push_back(std::move(r));
  }
  return rows;
}

int run(const bench::Args& args) {
  const auto dir = args.get("dir");
  if (!dir) {
    std::fprintf(stderr, "usage: vantrel-bench cells --dir DIR [--rows N]\n");
    return 2;
  }
  const int count = static_cast<int>(args.getInt("rows", 1000));
  if (count < 10) {
    std::fprintf(stderr, "--rows must be at least 10\n");
    return 2;
  }
  const std::string here = bench::scratchDir();
  setenv("XDG_CONFIG_HOME", (here + "/bench-cells-home/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (here + "/bench-cells-home/data").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "vantrel-bench";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  MainQueue::bind();

  const std::string root = fs::absolute(*dir).string() + "/cells-tree";
  bench::Stopwatch made;
  const std::vector<ResultRow> rows = rowsOf(makeTree(root, count));
  std::fprintf(stderr, "%zu rows ready in %.1f s\n", rows.size(), made.seconds());

  // The real generator, timed on each worker's own clock.
  std::mutex costLock;
  std::vector<double> jpegCpu, pdfCpu;
  ThumbnailCache cache([&](const std::string& path, int pixels) {
    timespec a{}, b{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    auto image = ThumbnailCache::generate(path, pixels);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    const double ms = static_cast<double>(b.tv_sec - a.tv_sec) * 1e3 + static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e6;
    std::lock_guard g(costLock);
    (path.size() > 4 && path.compare(path.size() - 4, 4, ".pdf") == 0 ? pdfCpu : jpegCpu).push_back(ms);
    return image;
  });
  ResultsModel model;
  model.setThumbnailCache(&cache);
  model.queryText = [] { return QStringLiteral("file"); };
  ResultsTable table;
  table.setModel(&model);
  table.resize(788, 520);
  table.verticalHeader()->setDefaultSectionSize(26);
  const int widths[] = {250, 160, 90, 150, 110};
  for (int c = 0; c < ResultsModel::columnCount_; ++c) table.horizontalHeader()->resizeSection(c, widths[c]);
  table.show();
  model.setRows(rows);
  QApplication::processEvents();

  // The main loop's pulse: a 1 ms timer whose largest gap is the stall;
  // beside it the largest share of that the main thread itself spent
  // working (the rest of a gap is time other processes took the CPU).
  auto threadMs = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  };
  QElapsedTimer clock;
  clock.start();
  qint64 lastTick = clock.nsecsElapsed();
  double lastCpu = threadMs();
  double stallMax = 0, stallCpuMax = 0;
  QTimer pulse;
  pulse.setInterval(1);
  QObject::connect(&pulse, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    const double cpu = threadMs();
    stallMax = std::max(stallMax, static_cast<double>(now - lastTick) / 1e6);
    stallCpuMax = std::max(stallCpuMax, cpu - lastCpu);
    lastTick = now;
    lastCpu = cpu;
  });

  std::vector<double> paints, pageSeconds;
  int missing = 0;
  const int perPage = std::max(1, table.viewport()->height() / 26);
  std::vector<double> paintCpu;
  // A viewport's paint, timed on the wall and on the thread's own clock
  // (the machine may be busy with other work). The pulse restarts after it:
  // the stall measures what thumbnails cost the loop, not these paints.
  auto timedPaint = [&] {
    bench::Stopwatch paint;
    timespec a{}, b{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    table.viewport()->repaint();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    paints.push_back(paint.ms());
    paintCpu.push_back(static_cast<double>(b.tv_sec - a.tv_sec) * 1e3 + static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e6);
    lastTick = clock.nsecsElapsed();
    lastCpu = threadMs();
  };
  auto waiting = [&](int first, int last) {
    int n = 0;
    for (int r = first; r <= last; ++r) {
      const ResultRow& row = rows[static_cast<size_t>(r)];
      if ((row.kind == FileKind::image || row.kind == FileKind::pdf) &&
          model.data(model.index(r, ResultsModel::nameColumn), ResultsModel::ThumbnailRole).isNull())
        ++n;
    }
    return n;
  };

  pulse.start();
  lastTick = clock.nsecsElapsed();
  for (int first = 0; first < static_cast<int>(rows.size()); first += perPage) {
    table.scrollTo(model.index(first, 0), QAbstractItemView::PositionAtTop);
    const qint64 shownAt = clock.nsecsElapsed();
    timedPaint();
    const int top = table.rowAt(0);
    int bottom = table.rowAt(table.viewport()->height() - 1);
    if (bottom < 0) bottom = static_cast<int>(rows.size()) - 1;
    // Until every picture of the page is in (30 s at most).
    while (waiting(top, bottom) > 0 && clock.nsecsElapsed() - shownAt < 30'000'000'000LL)
      QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const int left = waiting(top, bottom);
    missing += left;
    pageSeconds.push_back(static_cast<double>(clock.nsecsElapsed() - shownAt) / 1e9);
    QApplication::processEvents();
    timedPaint();
  }
  pulse.stop();

  std::fprintf(stderr,
               "%zu pages of %d rows; paint p50 %.2f ms (thread CPU p50 %.2f, p95 %.2f ms); page thumbnails p50 "
               "%.2f s; %d never came; the largest stall held %.1f ms of main-thread work; a thumbnail costs a "
               "worker %.0f ms (JPEG) and %.0f ms (PDF) at p50\n",
               pageSeconds.size(), perPage, bench::percentile(paints, 50), bench::percentile(paintCpu, 50),
               bench::percentile(paintCpu, 95), bench::percentile(pageSeconds, 50), missing, stallCpuMax,
               bench::percentile(jpegCpu, 50), bench::percentile(pdfCpu, 50));
  std::printf("rows=%zu paint_p95_ms=%.2f stall_max_ms=%.1f page_thumbs_p95_s=%.2f\n", rows.size(),
              bench::percentile(paints, 95), stallMax, bench::percentile(pageSeconds, 95));
  MainQueue::close();
  return missing == 0 ? 0 : 1;
}

bench::Register reg("cells", "--dir DIR [--rows N]", run);

}  // namespace
