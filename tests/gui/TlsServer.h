#pragma once
// A local HTTPS server for the tests of what the application posts: a
// certificate for localhost and 127.0.0.1 from a test authority made for
// this run (or, untrusted, a self-signed one), a recording of every request,
// and one answer for all of them: a status code, or no answer at all.
// Qt 6.4 has no QSslServer: a QTcpServer hands its connections to
// QSslSocket.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>

#include "support/TempDir.h"

class TlsServer final : public QTcpServer {
  Q_OBJECT

 public:
  struct Request {
    QByteArray method, path;
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
  };

  // selfSigned: the server shows a certificate no authority vouches for.
  explicit TlsServer(bool selfSigned = false);

  // The authority the client must trust (through the seam).
  QSslCertificate authority() const { return authority_; }
  // "127.0.0.1:<port>", for the endpoint setting.
  QString hostPort() const;

  // The status to answer with; 0: read the request and never answer.
  int status = 200;
  // Redirects every request to this location with status 302 when set.
  QByteArray redirectTo;
  QList<Request> requests;
  // Connections accepted, whatever came of them.
  int connections = 0;
  // Connections whose TLS handshake failed.
  int failedHandshakes = 0;

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  TempDir dir_;
  QSslCertificate authority_, certificate_;
  QSslKey key_;
};
