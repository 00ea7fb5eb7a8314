#pragma once
// One running instance per user. The first start holds a lock file and
// listens on a local socket in a folder only this user can reach: the
// runtime folder ($XDG_RUNTIME_DIR) when it is the user's own with mode
// 0700, else "run" in the private support folder (never a shared folder such
// as /tmp, where another user could make the folder first). A later start
// hands its request to the first over that socket and leaves, so a second
// index is never opened. Each side checks that the other runs as the same
// user.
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

  // Empty folder: folderForThisUser().
  explicit SingleInstance(QString folder = {}, QObject* parent = nullptr);
  ~SingleInstance() override;

  // $XDG_RUNTIME_DIR when it is a folder of this user with mode 0700, else
  // "run" in the support folder (created 0700). Empty when neither will do;
  // problem then says why.
  static QString folderForThisUser(QString* problem = nullptr);

  // True when this process is now the first instance and listens; false
  // when another instance of this user holds the lock, or when the lock
  // cannot be taken at all (problem() then says why, and no other instance
  // is there to hand over to).
  bool claim();
  bool isFirst() const { return server_ != nullptr; }
  const QString& problem() const { return problem_; }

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
  QString problem_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
};
