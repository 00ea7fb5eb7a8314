#include "window/Icons.h"

#include <QApplication>
#include <QMimeDatabase>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

#include <map>
#include <mutex>

#include "platform/Text.h"

namespace {

std::mutex lock;
std::map<std::string, std::pair<QIcon, QIcon>> cache;  // key -> (16 px, every size)

// A desktop without a session (a bare X server) names no icon theme; the
// installed one is then used.
void chooseTheme() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (QIcon::hasThemeIcon(QStringLiteral("folder"))) return;
    QIcon::setThemeName(QStringLiteral("Adwaita"));
  });
}

QIcon themeIconFor(const std::string& key) {
  chooseTheme();
  QMimeDatabase db;
  QMimeType type;
  if (key == "folder")
    type = db.mimeTypeForName(QStringLiteral("inode/directory"));
  else if (key == "app")
    type = db.mimeTypeForName(QStringLiteral("application/x-executable"));
  else if (key != "file")
    type = db.mimeTypeForFile(QStringLiteral("x.") + QString::fromStdString(key), QMimeDatabase::MatchExtension);
  if (!type.isValid() || type.isDefault()) type = db.mimeTypeForName(QStringLiteral("application/octet-stream"));

  QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
  if (icon.isNull() && key != "folder" && key != "app") icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
  if (icon.isNull())
    icon = QApplication::style()->standardIcon(key == "folder" ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
  return icon;
}

const std::pair<QIcon, QIcon>& entry(const std::string& key) {
  {
    std::lock_guard g(lock);
    const auto it = cache.find(key);
    if (it != cache.end()) return it->second;
  }
  // Made without the lock; a caller racing for the same key stores it again.
  const QIcon large = themeIconFor(key);
  // A fixed 16-pixel copy (and its 32-pixel one for dense screens), so
  // painting never looks the icon up or scales it.
  QIcon small;
  small.addPixmap(large.pixmap(QSize(16, 16), 1.0));
  small.addPixmap(large.pixmap(QSize(16, 16), 2.0));
  std::lock_guard g(lock);
  return cache[key] = {small, large};
}

}  // namespace

namespace Icons {

std::string key(const ResultRow& row) {
  if (row.isDir) return "folder";
  if (row.kind == FileKind::app) return "app";
  const size_t dot = row.name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == row.name.size()) return "file";
  return platform::lowercaseFull(std::string_view(row.name).substr(dot + 1));
}

QIcon icon(const ResultRow& row) { return entry(key(row)).first; }

QIcon largeIcon(const ResultRow& row) { return entry(key(row)).second; }

QIcon menuBarIcon() {
  QIcon icon;
  for (const double scale : {1.0, 2.0, 3.0}) {
    QPixmap pm(static_cast<int>(18 * scale), static_cast<int>(18 * scale));
    pm.setDevicePixelRatio(scale);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on an 18-unit grid whose origin is the bottom left corner.
    p.translate(0, 18);
    p.scale(1, -1);
    p.setPen(QPen(Qt::black, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(11, 7), QPointF(16.2, 1.8));
    p.setPen(QPen(Qt::black, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1.4, 3.9, 11.2, 11.2));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(QRectF(5.3, 7.8, 3.4, 3.4));
    p.end();
    icon.addPixmap(pm);
  }
  icon.setIsMask(true);
  return icon;
}

}  // namespace Icons
