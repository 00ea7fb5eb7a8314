/*
 * Posts JSON over HTTPS to the host in the "endpointHost" setting, and tells whether the machine
 * is offline. url() gives an address only for a stored host that passes isHost(). post() sends
 * through one shared manager that follows redirects only within the same origin and trusts the
 * default authorities plus any added for tests. isOffline() takes a test override first, then the
 * platform's reachability, then the routing tables.
 */
#include "app/Endpoint.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QSysInfo>

#include <thread>

#include "platform/Defaults.h"

namespace {

QList<QSslCertificate>& extraCaCertificates() {
  static QList<QSslCertificate> list;
  return list;
}

std::optional<bool>& offlineOverride() {
  static std::optional<bool> offline;
  return offline;
}

QNetworkAccessManager& manager() {
  static QNetworkAccessManager* nam = [] {
    auto* m = new QNetworkAccessManager(QCoreApplication::instance());
    m->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    return m;
  }();
  return *nam;
}

// A route to anywhere: a default route that is up and not a reject route,
// in /proc/net/route (IPv4) or /proc/net/ipv6_route.
bool hasDefaultRoute() {
  QFile v4(QStringLiteral("/proc/net/route"));
  if (v4.open(QIODevice::ReadOnly)) {
    v4.readLine();  // the header
    while (!v4.atEnd()) {
      const QList<QByteArray> f = v4.readLine().simplified().split(' ');
      if (f.size() < 8) continue;
      const uint flags = f[3].toUInt(nullptr, 16);
      // In /proc/net/route, field 1 is the destination and field 7 the mask, both in hex. Zeros in
      // both mark a default route, and field 3 holds the flags.
      if (f[1] == "00000000" && f[7] == "00000000" && (flags & 0x1) && !(flags & 0x200)) return true;
    }
  }
  QFile v6(QStringLiteral("/proc/net/ipv6_route"));
  if (v6.open(QIODevice::ReadOnly)) {
    while (!v6.atEnd()) {
      const QList<QByteArray> f = v6.readLine().simplified().split(' ');
      if (f.size() < 10) continue;
      const uint flags = f[8].toUInt(nullptr, 16);
      // In /proc/net/ipv6_route, a 32-digit zero destination with prefix length 00 is a default
      // route. Field 9 names the device, and loopback is no way out.
      if (f[0] == QByteArray(32, '0') && f[1] == "00" && f[9] != "lo" && (flags & 0x1) && !(flags & 0x200))
        return true;
    }
  }
  return false;
}

}  // namespace

namespace Endpoint {

bool isHost(const QString& text) {
  // Matches dot-separated labels of 1 to 63 letters, digits or inner hyphens, or a bracketed run
  // of hex digits, colons and dots, either one optionally followed by up to five port digits.
  // Group 1, the only capture, is that port.
  static const QRegularExpression form(QStringLiteral(
      R"(^(?:[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*)"
      R"(|\[[0-9A-Fa-f:.]+\])(?::([0-9]{1,5}))?$)"));
  const QRegularExpressionMatch m = form.match(text);
  if (!m.hasMatch() || text.size() > 260) return false;
  if (m.hasCaptured(1)) {
    // The pattern allows 0 to 99999, so "h:0" and "h:70000" are refused here.
    const int port = m.captured(1).toInt();
    if (port < 1 || port > 65535) return false;
  }
  // A strict URL parse must also accept the text and find a host in it.
  const QUrl u(QStringLiteral("https://") + text, QUrl::StrictMode);
  return u.isValid() && !u.host().isEmpty();
}

std::optional<QUrl> url(const QString& path) {
  const auto host = platform::Defaults::shared().string("endpointHost");
  if (!host) return std::nullopt;
  const QString text = QString::fromStdString(*host);
  if (!isHost(text)) return std::nullopt;
  return QUrl(QStringLiteral("https://") + text + path, QUrl::StrictMode);
}

QNetworkReply* post(const QUrl& url, const QJsonObject& body, int timeoutMs) {
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  request.setTransferTimeout(timeoutMs);
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  if (!extraCaCertificates().isEmpty()) tls.addCaCertificates(extraCaCertificates());
  request.setSslConfiguration(tls);
  return manager().post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

void postLater(const QUrl& url, const QJsonObject& body, int timeoutMs, std::function<void(QNetworkReply*)> onReply) {
  // The thread only calls supportsSsl(), which makes Qt load its TLS support. It then queues the
  // post onto the application's thread, where the request is sent and onReply runs.
  std::thread([url, body, timeoutMs, onReply = std::move(onReply)]() mutable {
    QSslSocket::supportsSsl();
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;  // the process is ending
    QMetaObject::invokeMethod(
        app, [url, body, timeoutMs, onReply = std::move(onReply)] { onReply(post(url, body, timeoutMs)); },
        Qt::QueuedConnection);
  }).detach();
}

QString version() {
  const QString v = QCoreApplication::applicationVersion();
  return v.isEmpty() ? QStringLiteral("?") : v;
}

QString systemName() { return QSysInfo::prettyProductName(); }

bool isOffline() {
  if (offlineOverride()) return *offlineOverride();
  // Loaded once per process; where no backend offers reachability, the route check alone decides.
  static const bool loaded = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
  if (loaded && QNetworkInformation::instance() &&
      QNetworkInformation::instance()->reachability() == QNetworkInformation::Reachability::Disconnected)
    return true;
  // A platform answer other than disconnected is not taken as online: with no default route the
  // machine still counts as offline.
  return !hasDefaultRoute();
}

void setExtraCaCertificatesForTesting(const QList<QSslCertificate>& certificates) {
  extraCaCertificates() = certificates;
  // A connection kept from before carries the trust it was made with: a new
  // server on a port an earlier one used would be checked against the old
  // authorities.
  manager().clearConnectionCache();
}

void setOfflineForTesting(std::optional<bool> offline) { offlineOverride() = offline; }

}  // namespace Endpoint
