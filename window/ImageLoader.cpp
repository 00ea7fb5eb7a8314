#include "window/ImageLoader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>
#include <QImageReader>
#include <QMimeDatabase>
#include <QStringDecoder>

#include <poppler-qt6.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>

#include "platform/Text.h"

namespace ImageLoader {

namespace {

std::string lowerExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return platform::lowercaseFull(name.substr(dot + 1));
}

const std::set<std::string>& readableFormats() {
  static const std::set<std::string> formats = [] {
    std::set<std::string> out;
    for (const QByteArray& f : QImageReader::supportedImageFormats()) out.insert(f.toLower().toStdString());
    return out;
  }();
  return formats;
}

// Opens the descriptor as a QFile without taking it over.
bool wrap(QFile& file, const platform::UniqueFd& fd) {
  return fd.ok() && file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
}

int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

QImage ready(QImage image) {
  const QImage::Format f = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
  if (image.format() != f) image.convertTo(f);
  return image;
}

std::optional<QImage> loadImage(QFile& file, QSize box) {
  QImageReader reader(&file);
  reader.setAutoTransform(true);
  // A small picture does not need the careful decoding (for JPEG: the fast
  // transform, no smooth upsampling of colour); it is scaled down smoothly
  // afterwards anyway.
  if (std::max(box.width(), box.height()) <= 256) reader.setQuality(25);
  const QSize stored = reader.size();
  // A picture stored with a palette is read whole: the decoder's own
  // scaling of one (a PNG of 1 to 4 bits, or with transparent entries)
  // scales the indexes, not the colours, and gives garbage.
  const QImage::Format format = reader.imageFormat();
  const bool paletted =
      format == QImage::Format_Indexed8 || format == QImage::Format_Mono || format == QImage::Format_MonoLSB;
  if (stored.isValid() && !paletted) {
    // The box applies to the picture as shown; a quarter turn swaps it.
    QSize fit = box;
    if (reader.transformation() & QImageIOHandler::TransformationRotate90) fit.transpose();
    if (stored.width() > fit.width() || stored.height() > fit.height())
      reader.setScaledSize(stored.scaled(fit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  }
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  // Colours first, so that scaling blends colours.
  image = ready(std::move(image));
  if (image.width() > box.width() || image.height() > box.height())
    image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image;
}

std::optional<QImage> loadPdf(QFile& file, QSize box, double seconds) {
  static std::once_flag quiet;
  std::call_once(quiet, [] { Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant()); });
  const std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(&file);
  if (!doc || doc->isLocked()) return std::nullopt;
  doc->setRenderHint(Poppler::Document::Antialiasing);
  doc->setRenderHint(Poppler::Document::TextAntialiasing);
  const std::unique_ptr<Poppler::Page> page = doc->page(0);
  if (!page) return std::nullopt;
  const QSizeF points = page->pageSizeF();
  if (!(points.width() > 0 && points.height() > 0)) return std::nullopt;
  const double perPoint = std::min(box.width() / points.width(), box.height() / points.height());
  const double dpi = 72.0 * perPoint;
  const qint64 deadline = steadyMs() + static_cast<qint64>(seconds * 1000);
  auto abort = [](const QVariant& until) { return steadyMs() > until.toLongLong(); };
  QImage image = page->renderToImage(dpi, dpi, -1, -1, -1, -1, Poppler::Page::Rotate0, nullptr, nullptr, abort,
                                     QVariant(deadline));
  if (image.isNull() || steadyMs() > deadline) return std::nullopt;
  return ready(std::move(image));
}

}  // namespace

Kind kindOf(std::string_view name) {
  const std::string ext = lowerExtension(name);
  if (ext.empty()) return Kind::none;
  if (ext == "pdf") return Kind::pdf;
  return readableFormats().count(ext) ? Kind::image : Kind::none;
}

platform::UniqueFd openRegular(const std::string& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.ok()) return fd;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return platform::UniqueFd();
  return fd;
}

std::optional<QImage> load(const std::string& path, QSize box, double pdfSeconds) {
  const Kind kind = kindOf(path.substr(path.find_last_of('/') + 1));
  if (kind == Kind::none || box.isEmpty()) return std::nullopt;
  const platform::UniqueFd fd = openRegular(path);
  QFile file;
  if (!wrap(file, fd)) return std::nullopt;
  return kind == Kind::pdf ? loadPdf(file, box, pdfSeconds) : loadImage(file, box);
}

std::optional<QString> readText(const std::string& path, qint64 limit) {
  const platform::UniqueFd fd = openRegular(path);
  QFile file;
  if (!wrap(file, fd)) return std::nullopt;
  const QByteArray bytes = file.read(limit);
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  // A stateful decoder keeps a character cut at the end back instead of
  // showing it as a replacement.
  QStringDecoder decode(QStringDecoder::Utf8);
  return QString(decode(bytes));
}

bool isText(const std::string& path, const QString& name) {
  const platform::UniqueFd fd = openRegular(path);
  QFile file;
  if (!wrap(file, fd)) return false;
  return QMimeDatabase().mimeTypeForFileNameAndData(name, &file).inherits(QStringLiteral("text/plain"));
}

}  // namespace ImageLoader
