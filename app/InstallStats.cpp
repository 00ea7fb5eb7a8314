/*
 * Decides whether the daily install ping is due, stamps the attempt time, makes the identifier on
 * first use, and hands the POST to Endpoint to send later.
 */
#include "app/InstallStats.h"

#include <QDateTime>
#include <QJsonObject>
#include <QNetworkReply>
#include <QUuid>

#include "app/Endpoint.h"
#include "platform/Defaults.h"

namespace {

std::function<double()> gClock;

// Seconds since 1970 as a double; the real clock gives millisecond resolution.
double now() { return gClock ? gClock() : static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

constexpr int kTimeoutMs = 15000;

}  // namespace

namespace InstallStats {

void setClockForTesting(std::function<double()> clock) { gClock = std::move(clock); }

void pingIfNeeded() {
  platform::Defaults& store = platform::Defaults::shared();
  if (store.boolValue("sendInstallStats") == false) return;
  const auto endpoint = Endpoint::url(QStringLiteral("/dunar/ping"));
  if (!endpoint) return;
  const double t = now();
  // A missing stamp counts as 0, so the first run pings. For example, a stamp of 1000 blocks every
  // time up to 87400, and a ping is due only after that.
  if (t - store.doubleValue("installPingAt").value_or(0) <= minimumInterval) return;
  // Stamped before the identifier is made or anything is sent.
  store.set("installPingAt", t);
  std::string id = store.string("installId").value_or("");
  if (id.empty()) {
    id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    store.set("installId", id);
  }
  QJsonObject body;
  body[QStringLiteral("id")] = QString::fromStdString(id);
  body[QStringLiteral("version")] = Endpoint::version();
  body[QStringLiteral("os")] = QStringLiteral("Linux ") + Endpoint::systemName();
  // The reply deletes itself when finished, and its content is never read.
  Endpoint::postLater(*endpoint, body, kTimeoutMs, [](QNetworkReply* reply) {
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
  });
}

}  // namespace InstallStats
