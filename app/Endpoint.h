#pragma once
// The makers' HTTPS endpoint that feedback and the install ping post to.
//
// Its host is the setting "endpointHost" (a host name or address, with an
// optional ":port"); it is empty unless someone sets it, and it is neither
// in the settings window nor in the settings file. Without a usable host
// nothing is ever sent: with default settings nothing leaves the machine.
//
// Requests go out with the system's certificate checks (no error is ever
// ignored), follow redirects only within the same scheme, host and port,
// and give up after their own transfer time-out. Main thread.
#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QJsonObject;
class QNetworkReply;

namespace Endpoint {

// "https://" + the host setting + path; nothing when the setting is empty
// or is not a host with an optional port.
std::optional<QUrl> url(const QString& path);
// Whether a setting's text is a host with an optional port.
bool isHost(const QString& text);

// Posts the object as compact JSON ("Content-Type: application/json").
// The reply belongs to the caller, who deletes it when it has finished.
QNetworkReply* post(const QUrl& url, const QJsonObject& body, int timeoutMs);

// post(), made on a later pass of the main event loop once the TLS library
// is loaded (the first HTTPS request of a process loads it, which takes
// tens of milliseconds): the caller returns at once and never waits for
// it. The reply goes to onReply, which owns it.
void postLater(const QUrl& url, const QJsonObject& body, int timeoutMs, std::function<void(QNetworkReply*)> onReply);

// The application's version, or "?" when it has none.
QString version();
// The operating system as the process information names it.
QString systemName();

// Whether the machine is offline: the system's network information says
// so, or there is no default route.
bool isOffline();

// Test seams: certificates trusted besides the system's, and an answer for
// isOffline().
void setExtraCaCertificatesForTesting(const QList<QSslCertificate>& certificates);
void setOfflineForTesting(std::optional<bool> offline);

}  // namespace Endpoint
