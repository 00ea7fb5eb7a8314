#pragma once
// Small pictures of image and PDF files for the result list, made on a
// private pool of two worker threads (never the engine's pool: a stalled
// network mount then costs one of these workers and nothing else), kept by
// path and modification time, and emptied whenever it grows past 400.
// While a file's thumbnail is being made, further askers get nothing at
// once instead of waiting in line; a failure is not kept, so the next asker
// tries again.
#include <QImage>
#include <QObject>

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "service/Records.h"

class QThreadPool;

class ThumbnailCache final : public QObject {
  Q_OBJECT

 public:
  // Makes the picture of a path to fit a square of that many pixels; runs
  // on a worker.
  using Generator = std::function<std::optional<QImage>(const std::string& path, int pixels)>;
  using Completion = std::function<void(std::optional<QImage>)>;

  static constexpr size_t capacity = 400;

  // The one cache of the process, made on first use and never destroyed
  // (a worker stuck on a dead mount must not hold up the exit).
  static ThumbnailCache& shared();

  // The real generator: images through the image reader, PDFs through
  // their first page, given up after 2 s.
  static std::optional<QImage> generate(const std::string& path, int pixels);

  // Screen pixels per point: the primary screen's ratio, 2 without one.
  static double scale();

  // The key of a row: its path, "|" and its modification time in seconds
  // (0 without one).
  static std::string key(const ResultRow& row);

  explicit ThumbnailCache(Generator generator = &ThumbnailCache::generate, QObject* parent = nullptr);
  ~ThumbnailCache() override;

  // Calls the completion exactly once: before it returns when the answer is
  // known at once (a folder, a type that is never tried, a cached picture,
  // a picture already being made), else later on the main thread. `size` is
  // in logical pixels; the picture carries the scale as its device pixel ratio.
  void thumbnail(const ResultRow& row, int size, Completion completion);

  size_t cachedCount() const;

 private:
  Generator generator_;
  QThreadPool* pool_;
  mutable std::mutex lock_;
  std::unordered_map<std::string, QImage> cache_;
  std::set<std::string> inFlight_;
};
