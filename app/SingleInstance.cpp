#include "app/SingleInstance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <memory>

#include "platform/FileOps.h"
#include "platform/Paths.h"

namespace {

QByteArray frame(const QByteArray& type, const QByteArray& payload) {
  QByteArray body = type + '\n' + payload;
  QByteArray out(4, '\0');
  qToBigEndian<quint32>(static_cast<quint32>(body.size()), out.data());
  return out + body;
}

// Why the folder may not hold the lock: it must be a folder of this user
// that nobody else can enter. Empty when it will do.
QString unfitness(const QByteArray& path) {
  struct stat st{};
  if (stat(path.constData(), &st) != 0) return QString::fromStdString(platform::reasonText(errno));
  if (!S_ISDIR(st.st_mode)) return QString::fromStdString(platform::reasonText(ENOTDIR));
  if (st.st_uid != geteuid()) return QStringLiteral("папка принадлежит другому пользователю");
  if ((st.st_mode & 0777) != 0700) return QStringLiteral("папка открыта не только владельцу");
  return {};
}

}  // namespace

QString SingleInstance::folderForThisUser(QString* problem) {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (runtime.startsWith('/') && unfitness(runtime).isEmpty()) return QFile::decodeName(runtime);
  const std::string own = platform::supportDir() + "/run";
  struct stat st{};
  if (lstat(own.c_str(), &st) != 0) {
    mkdir(own.c_str(), 0700);
  } else if (S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 0777) != 0700) {
    // Ours, made wider by some tool: private again.
    chmod(own.c_str(), 0700);
  }
  const QString why = unfitness(QByteArray::fromStdString(own));
  if (why.isEmpty()) return QFile::decodeName(QByteArray::fromStdString(own));
  if (problem)
    *problem = QStringLiteral("Mivol не запущен: папка %1 не годится для блокировки (%2).")
                   .arg(QFile::decodeName(QByteArray::fromStdString(own)), why);
  return {};
}

SingleInstance::SingleInstance(QString folder, QObject* parent) : QObject(parent), folder_(std::move(folder)) {
  if (folder_.isEmpty()) folder_ = folderForThisUser(&problem_);
}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
}

QString SingleInstance::socketPath() const { return folder_ + QStringLiteral("/vantrel.sock"); }

bool SingleInstance::peerIsThisUser(qintptr socketDescriptor) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == geteuid();
}

bool SingleInstance::claim() {
  if (server_) return true;
  if (folder_.isEmpty()) return false;  // problem_ says why
  const QString lockPath = folder_ + QStringLiteral("/vantrel.lock");
  lock_ = std::make_unique<QLockFile>(lockPath);
  // Only a lock whose holder is gone is stale, however old it is.
  lock_->setStaleLockTime(0);
  if (!lock_->tryLock(0)) {
    const int err = errno;
    const QLockFile::LockError error = lock_->error();
    lock_.reset();
    // Held by a running instance: the caller hands over to it. Anything
    // else is no instance at all, and the start must say what it is.
    if (error != QLockFile::LockFailedError) {
      const std::string reason = platform::reasonText(error == QLockFile::PermissionError ? EACCES : err);
      problem_ = QStringLiteral("Mivol не запущен: не удалось создать файл блокировки %1 (%2).")
                     .arg(lockPath, QString::fromStdString(reason));
    }
    return false;
  }
  // A socket left by an instance that crashed is ours to replace.
  QLocalServer::removeServer(socketPath());
  auto* server = new QLocalServer(this);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(socketPath())) {
    // Still the only instance (the lock says so); later starts will find
    // the lock and give up after their retries instead of opening an index.
    qWarning("vantrel: no hand-over socket at %s: %s", qPrintable(socketPath()), qPrintable(server->errorString()));
    delete server;
    server_ = nullptr;
    return true;
  }
  server_ = server;
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* s = server_->nextPendingConnection()) accept(s);
  });
  return true;
}

void SingleInstance::accept(QLocalSocket* socket) {
  if (!peerIsThisUser(socket->socketDescriptor())) {
    socket->abort();
    socket->deleteLater();
    return;
  }
  auto* deadline = new QTimer(socket);
  deadline->setSingleShot(true);
  connect(deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  // The frame collects in a buffer that lives as long as the connection.
  auto buffer = std::make_shared<QByteArray>();
  auto done = std::make_shared<bool>(false);
  auto readFrame = [this, socket, buffer, done] {
    if (*done) return;
    *buffer += socket->read(maxFrame + 4 - buffer->size());
    if (buffer->size() < 4) return;
    const quint32 length = qFromBigEndian<quint32>(buffer->constData());
    if (length > static_cast<quint32>(maxFrame)) {
      socket->abort();
      return;
    }
    if (static_cast<quint32>(buffer->size() - 4) < length) return;
    const QByteArray body = buffer->mid(4, static_cast<qsizetype>(length));
    const auto newline = body.indexOf('\n');
    if (newline < 0) {
      socket->abort();
      return;
    }
    *done = true;
    socket->write("\x01", 1);
    socket->flush();
    socket->disconnectFromServer();
    emit messageReceived(body.left(newline), body.mid(newline + 1));
  };
  connect(socket, &QLocalSocket::readyRead, socket, readFrame);
  deadline->start(2000);
  if (socket->bytesAvailable() > 0) readFrame();
}

bool SingleInstance::send(const QByteArray& type, const QByteArray& payload, int timeoutMs) const {
  const QByteArray bytes = frame(type, payload);
  if (bytes.size() - 4 > maxFrame) return false;
  const QDeadlineTimer deadline(timeoutMs);
  while (!deadline.hasExpired()) {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (socket.waitForConnected(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
      if (!peerIsThisUser(socket.socketDescriptor())) return false;
      socket.write(bytes);
      if (!socket.waitForBytesWritten(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) return false;
      // The first instance confirms with one byte once it has the request.
      while (socket.bytesAvailable() < 1 &&
             socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
      }
      return socket.read(1) == QByteArray("\x01", 1);
    }
    // The first instance may still be starting: its socket is not there yet.
    QThread::msleep(100);
  }
  return false;
}
