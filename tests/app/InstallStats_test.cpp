// The install ping: once a day at most, the same identifier every time,
// nothing while it is switched off, and without an endpoint nothing sent
// and nothing stored.
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include "app/Endpoint.h"
#include "app/InstallStats.h"
#include "gui/GuiTest.h"
#include "gui/TlsServer.h"
#include "platform/Defaults.h"

namespace {
platform::Defaults& store() { return platform::Defaults::shared(); }
}  // namespace

class InstallStatsTest : public QObject {
  Q_OBJECT

 private:
  double clock_ = 1.7e9;
  std::unique_ptr<TlsServer> server_;

  // Pings and lets any request arrive; the number of requests the server got.
  int pingAt(double t) {
    clock_ = t;
    InstallStats::pingIfNeeded();
    QTest::qWait(300);
    return static_cast<int>(server_->requests.size());
  }

 private slots:
  void initTestCase() {
    GuiTest::initEnvironment();
    InstallStats::setClockForTesting([this] { return clock_; });
  }
  void init() {
    GuiTest::resetSettings();
    server_ = std::make_unique<TlsServer>();
    Endpoint::setExtraCaCertificatesForTesting({server_->authority()});
    store().set("endpointHost", server_->hostPort().toStdString());
  }

  void oncePerDayWithOneId() {
    const double t0 = 1.7e9;
    clock_ = t0;
    InstallStats::pingIfNeeded();
    QTRY_COMPARE_WITH_TIMEOUT(server_->requests.size(), 1, 30000);
    const TlsServer::Request first = server_->requests[0];
    QCOMPARE(first.method, QByteArray("POST"));
    QCOMPARE(first.path, QByteArray("/dunar/ping"));
    QCOMPARE(first.headers.value("content-type"), QByteArray("application/json"));
    const QJsonObject json = QJsonDocument::fromJson(first.body).object();
    QCOMPARE(json.keys(), (QStringList{"id", "os", "version"}));
    const QString id = json["id"].toString();
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                .match(id)
                .hasMatch());
    QCOMPARE(QString::fromStdString(*store().string("installId")), id);
    QVERIFY(json["os"].toString().startsWith(QStringLiteral("Linux ")));
    QCOMPARE(json["version"].toString(), QStringLiteral("?"));
    QCOMPARE(*store().doubleValue("installPingAt"), t0);

    QCOMPARE(pingAt(t0 + 86400), 1);  // not more than a day later
    QCOMPARE(*store().doubleValue("installPingAt"), t0);
    QCOMPARE(pingAt(t0 - 1000), 1);   // a clock set back waits
    clock_ = t0 + 86401;
    InstallStats::pingIfNeeded();
    QTRY_COMPARE_WITH_TIMEOUT(server_->requests.size(), 2, 30000);
    QCOMPARE(QJsonDocument::fromJson(server_->requests[1].body).object()["id"].toString(), id);
    QCOMPARE(*store().doubleValue("installPingAt"), t0 + 86401);
  }

  // Only a stored false stops it; then neither key changes.
  void switchedOff() {
    store().set("sendInstallStats", false);
    QCOMPARE(pingAt(1.7e9), 0);
    QVERIFY(!store().contains("installPingAt"));
    QVERIFY(!store().contains("installId"));
    store().set("sendInstallStats", "false");
    InstallStats::pingIfNeeded();
    QTRY_COMPARE_WITH_TIMEOUT(server_->requests.size(), 1, 30000);
  }

  void noEndpointSendsAndStoresNothing() {
    store().remove("endpointHost");
    QCOMPARE(pingAt(1.7e9), 0);
    store().set("endpointHost", "not a host");
    QCOMPARE(pingAt(1.7e9), 0);
    QVERIFY(!store().contains("installPingAt"));
    QVERIFY(!store().contains("installId"));
    QCOMPARE(server_->connections, 0);
  }

  // A failed ping waits a day like any other.
  void failedPingCountsAsAttempt() {
    server_->status = 500;
    InstallStats::pingIfNeeded();
    QTRY_COMPARE_WITH_TIMEOUT(server_->requests.size(), 1, 30000);
    QCOMPARE(pingAt(clock_ + 60), 1);
  }
};

QTEST_MAIN(InstallStatsTest)
#include "InstallStats_test.moc"
