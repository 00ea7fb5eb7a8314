/*
 * Answers thumbnail requests from a lock-guarded map of finished images and a set of keys being
 * made. thumbnail() settles known cases at once; otherwise it marks the key in flight and queues
 * the generator on the private pool. The worker removes the key, stores a non-null result and
 * sends the completion back through a queued call on the cache's thread. The destructor drops
 * queued work and waits for running tasks, which capture this.
 */
#include "window/ThumbnailCache.h"

#include <QGuiApplication>
#include <QScreen>
#include <QThreadPool>

#include <cmath>

#include "platform/Queues.h"
#include "window/ImageLoader.h"

ThumbnailCache& ThumbnailCache::shared() {
  static ThumbnailCache* cache = new ThumbnailCache;
  return *cache;
}

std::optional<QImage> ThumbnailCache::generate(const std::string& path, int pixels) {
  return ImageLoader::load(path, QSize(pixels, pixels), 2.0);
}

double ThumbnailCache::scale() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->devicePixelRatio() : 2.0;
}

std::string ThumbnailCache::key(const ResultRow& row) {
  // A file saved again gets a new key, e.g. "/p/a.png|42" then "/p/a.png|57"; the old entry stays
  // until the map is emptied.
  return row.path + "|" + std::to_string(row.modified.value_or(0));
}

ThumbnailCache::ThumbnailCache(Generator generator, QObject* parent)
    : QObject(parent), generator_(std::move(generator)), pool_(new QThreadPool(this)) {
  pool_->setMaxThreadCount(2);
  pool_->setObjectName(QStringLiteral("thumbnails"));
}

ThumbnailCache::~ThumbnailCache() {
  pool_->clear();
  pool_->waitForDone();
}

size_t ThumbnailCache::cachedCount() const {
  std::lock_guard g(lock_);
  return cache_.size();
}

void ThumbnailCache::thumbnail(const ResultRow& row, int size, Completion completion) {
  if (row.isDir || ImageLoader::kindOf(row.name) == ImageLoader::Kind::none) {
    completion(std::nullopt);
    return;
  }
  const std::string k = key(row);
  {
    std::unique_lock g(lock_);
    if (const auto it = cache_.find(k); it != cache_.end()) {
      QImage image = it->second;
      // The lock is released before the completion runs, so a completion that asks the cache again
      // does not deadlock on the non-recursive mutex.
      g.unlock();
      completion(std::move(image));
      return;
    }
    if (inFlight_.count(k)) {
      g.unlock();
      completion(std::nullopt);
      return;
    }
    inFlight_.insert(k);
  }
  const double ratio = scale();
  // Example: size 32 at ratio 2 gives 64 pixels; a size of 0 is raised to 1.
  const int pixels = std::max(1, static_cast<int>(std::lround(size * ratio)));
  pool_->start([this, k, path = row.path, pixels, ratio, completion = std::move(completion)]() mutable {
    // Making thumbnails yields to the window and to searching.
    thread_local const bool niced = (platform::setCurrentThreadPriority(platform::Priority::utility), true);
    (void)niced;
    std::optional<QImage> image = generator_(path, pixels);
    if (image && image->isNull()) image.reset();
    if (image) image->setDevicePixelRatio(ratio);
    {
      std::lock_guard g(lock_);
      inFlight_.erase(k);
      if (image) {
        cache_[k] = *image;
        // The 401st entry empties the whole map, the new image included; this caller still gets
        // its own copy.
        if (cache_.size() > capacity) cache_.clear();
      }
    }
    // The cache (a QObject of the main thread) carries the completion there.
    QMetaObject::invokeMethod(
        this, [completion = std::move(completion), image = std::move(image)]() mutable { completion(std::move(image)); },
        Qt::QueuedConnection);
  });
}
