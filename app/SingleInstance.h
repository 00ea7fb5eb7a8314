#pragma once
// One running instance per user. The first start holds a lock file and
// listens on a local socket in the user's runtime folder ($XDG_RUNTIME_DIR,
// else Qt's private fallback), both reachable by this user only; a later
// start hands its request to the first over that socket and leaves, so a
// second index is never opened. Each side checks that the other runs as the
// same user.
//
// A request is one frame: a 4-byte big-endian length, then a type word, a
// line feed and the payload. Frames over 64 KiB, and senders that do not
// finish within 2 s, are cut off.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

class SingleInstance final : public QObject {
  Q_OBJECT

 public:
  static constexpr int maxFrame = 64 * 1024;

  // Empty folder: the user's runtime folder.
  explicit SingleInstance(QString folder = {}, QObject* parent = nullptr);
  ~SingleInstance() override;

  // True when this process is now the first instance and listens; false
  // when another instance of this user holds the lock.
  bool claim();
  bool isFirst() const { return server_ != nullptr; }

  // Hands a request to the first instance and waits until it confirmed it
  // (or the time is up); tries again while the first one is still starting.
  bool send(const QByteArray& type, const QByteArray& payload = {}, int timeoutMs = 3000) const;

  // Whether the peer of a connected local socket runs as this user.
  static bool peerIsThisUser(qintptr socketDescriptor);

  QString socketPath() const;

 signals:
  void messageReceived(const QByteArray& type, const QByteArray& payload);

 private:
  void accept(QLocalSocket* socket);

  QString folder_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
};
