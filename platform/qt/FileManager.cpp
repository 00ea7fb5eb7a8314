/*
 * Hands paths to the desktop as percent-encoded file URIs: openPath goes through QDesktopServices,
 * and showItems through an asynchronous ShowItems call on the session bus whose failure runs the
 * fallback.
 */
#include "platform/qt/FileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include "platform/FileUri.h"

namespace platform {

namespace {

QString uriText(const std::string& path) {
  // Percent-encoded: plain ASCII whatever the name holds.
  return QString::fromLatin1(fileUri(path));
}

}  // namespace

bool openPath(const std::string& path) {
  return QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(fileUri(path)), QUrl::StrictMode));
}

void showItems(const std::vector<std::string>& paths, std::function<void()> fallback) {
  if (paths.empty()) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    // Queued with a zero delay, so the fallback runs from the event loop after showItems returns,
    // as it does on the asynchronous path.
    QTimer::singleShot(0, [fallback = std::move(fallback)] {
      if (fallback) fallback();
    });
    return;
  }
  QStringList uris;
  uris.reserve(static_cast<qsizetype>(paths.size()));
  for (const auto& p : paths) uris << uriText(p);
  QDBusMessage call =
      QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                     QStringLiteral("/org/freedesktop/FileManager1"),
                                     QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  // ShowItems takes the URI list and a startup ID, here empty.
  call << uris << QString();
  // The watcher has no parent; the finished handler frees it with deleteLater whether the call
  // succeeded or not.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                   [fallback = std::move(fallback)](QDBusPendingCallWatcher* w) {
                     if (w->isError() && fallback) fallback();
                     w->deleteLater();
                   });
}

}  // namespace platform
