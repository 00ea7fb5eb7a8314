/*
 * Makes a fresh test authority and a localhost certificate with the openssl command in a temporary
 * folder, loads them, and listens on the loopback address. Each accepted connection becomes a
 * server-side TLS socket that buffers bytes until a whole header block and its declared body are
 * in. It then records the request and answers with a redirect, with the set status, or not at all.
 * Connection and failed-handshake counters are raised from the socket's signals.
 */
#include "gui/TlsServer.h"

#include <QFile>
#include <QProcess>
#include <QSslSocket>

#include <memory>
#include <stdexcept>

namespace {

// Runs in the given folder so relative output names land there; no finish within 60 seconds, or a
// non-zero exit, throws with the command line and openssl's error output.
void openssl(const QString& folder, const QStringList& args) {
  QProcess p;
  p.setWorkingDirectory(folder);
  p.start(QStringLiteral("openssl"), args);
  if (!p.waitForFinished(60000) || p.exitCode() != 0)
    throw std::runtime_error("openssl failed: " + args.join(' ').toStdString() + "\n" +
                             p.readAllStandardError().toStdString());
}

QByteArray contents(const QString& path) {
  QFile f(path);
  // An unreadable file gives an empty array, which leaves the certificate or key null so the
  // constructor's check throws.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QStringList kEcKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
const QString kNames = QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1");

}  // namespace

TlsServer::TlsServer(bool selfSigned) {
  const QString d = QString::fromStdString(dir_.path());
  openssl(d, QStringList{"req", "-x509"} + kEcKey +
                 QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Vantrel test authority",
                             "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                             "keyUsage=critical,keyCertSign,cRLSign"});
  if (selfSigned) {
    // A single self-signed certificate with the names, so a client trusting only the authority
    // rejects it.
    openssl(d, QStringList{"req", "-x509"} + kEcKey +
                   QStringList{"-keyout", "server.key", "-out", "server.pem", "-days", "2", "-subj", "/CN=localhost",
                               "-addext", kNames});
  } else {
    // A request that the authority then signs, its names and server usage passed through
    // server.ext.
    openssl(d, QStringList{"req"} + kEcKey +
                   QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost"});
    QFile ext(d + "/server.ext");
    ext.open(QIODevice::WriteOnly);
    ext.write((kNames + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n").toUtf8());
    ext.close();
    openssl(d, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                "server.pem", "-days", "2", "-extfile", "server.ext"});
  }
  authority_ = QSslCertificate(contents(d + "/ca.pem"));
  certificate_ = QSslCertificate(contents(d + "/server.pem"));
  key_ = QSslKey(contents(d + "/server.key"), QSsl::Ec);
  if (authority_.isNull() || certificate_.isNull() || key_.isNull())
    throw std::runtime_error("test certificates did not load");
  // Port 0 by default: the system picks a free port, which hostPort reads back.
  if (!listen(QHostAddress::LocalHost)) throw std::runtime_error("test server cannot listen");
}

QString TlsServer::hostPort() const { return QStringLiteral("127.0.0.1:") + QString::number(serverPort()); }

void TlsServer::incomingConnection(qintptr descriptor) {
  ++connections;
  auto* socket = new QSslSocket(this);
  // A descriptor the socket cannot take is dropped, but the connection was already counted.
  if (!socket->setSocketDescriptor(descriptor)) {
    delete socket;
    return;
  }
  socket->setLocalCertificate(certificate_);
  socket->setPrivateKey(key_);
  socket->setPeerVerifyMode(QSslSocket::VerifyNone);
  connect(socket, &QSslSocket::sslErrors, socket, [this, socket](const QList<QSslError>&) { ++failedHandshakes; });
  // Deletes the socket later on any error, including the peer closing after an answer.
  connect(socket, &QAbstractSocket::errorOccurred, socket, [this, socket](QAbstractSocket::SocketError e) {
    if (e == QAbstractSocket::SslHandshakeFailedError) ++failedHandshakes;
    socket->deleteLater();
  });
  // Shared with the handler so bytes persist across readyRead calls until a request is whole.
  auto buffer = std::make_shared<QByteArray>();
  connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
    *buffer += socket->readAll();
    const auto end = buffer->indexOf("\r\n\r\n");
    if (end < 0) return;
    Request r;
    // Lines keep a trailing '\r', which trimmed removes; lines without a colon, or starting with
    // one, are skipped.
    const QList<QByteArray> lines = buffer->left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    r.method = first.value(0);
    r.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const auto colon = lines[i].indexOf(':');
      if (colon > 0) r.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
    }
    // No Content-Length gives 0; with the blank line found at 40 and a length of 3, the request is
    // whole once 47 bytes are buffered.
    const qsizetype length = r.headers.value("content-length").toLongLong();
    if (buffer->size() < end + 4 + length) return;
    r.body = buffer->mid(end + 4, length);
    buffer->remove(0, end + 4 + length);
    requests.push_back(r);
    // A set redirect wins over status.
    if (!redirectTo.isEmpty()) {
      socket->write("HTTP/1.1 302 Found\r\nLocation: " + redirectTo + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      socket->disconnectFromHost();
      return;
    }
    if (status == 0) return;  // holds the connection and says nothing
    socket->write("HTTP/1.1 " + QByteArray::number(status) +
                  " Answer\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    socket->disconnectFromHost();
  });
  // Started only after every handler is connected, so no early signal is missed.
  socket->startServerEncryption();
}
