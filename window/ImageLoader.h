#pragma once
// Reading the pictures, PDF pages and texts that thumbnails and the preview
// show. Every read opens the path without blocking and goes on only for a
// regular file, so a FIFO or a device that carries a picture's name never
// holds a worker. Safe on any thread; makes QImages only (never pixmaps).
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>
#include <string>
#include <string_view>

#include "platform/UniqueFd.h"

namespace ImageLoader {

enum class Kind { none, image, pdf };

// What a file of this name can be drawn as, from its extension alone: a PDF,
// an image in a format the image reader supports, or nothing (not tried).
Kind kindOf(std::string_view name);

// The path opened read-only without blocking; an invalid descriptor unless
// it is a regular file.
platform::UniqueFd openRegular(const std::string& path);

// The picture, or the first page of a PDF, fitted into the box (pixels)
// keeping its proportions and never enlarged; images are turned as their
// orientation tag says. A PDF page that takes longer than pdfSeconds to draw
// is given up. Nothing when the file is missing, unreadable, not a regular
// file, corrupt, too large to decode or a locked PDF.
std::optional<QImage> load(const std::string& path, QSize box, double pdfSeconds = 2.0);

// The start of a text file (at most `limit` bytes), decoded as UTF-8 with
// invalid bytes shown as U+FFFD and a character cut at the end dropped.
std::optional<QString> readText(const std::string& path, qint64 limit);

// True when the file's type (by name and first bytes) is a kind of plain
// text.
bool isText(const std::string& path, const QString& name);

}  // namespace ImageLoader
