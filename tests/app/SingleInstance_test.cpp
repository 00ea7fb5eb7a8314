// One instance per user: a later start hands its request to the first;
// oversized or silent senders are cut off; a lock left by a process that
// died does not block the next start.
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include <QLockFile>
#include <thread>

#include "app/SingleInstance.h"
#include "support/TempDir.h"

class SingleInstanceTest : public QObject {
  Q_OBJECT

 private slots:
  void laterStartHandsOver() {
    TempDir dir;
    const QString folder = QString::fromStdString(dir.path());
    SingleInstance first(folder);
    QVERIFY(first.claim());
    SingleInstance second(folder);
    QVERIFY(!second.claim());

    QSignalSpy got(&first, &SingleInstance::messageReceived);
    bool delivered = false;
    std::thread sender([&] { delivered = second.send("show", "line one\nline two"); });
    QTRY_COMPARE(got.count(), 1);
    sender.join();
    QVERIFY(delivered);
    QCOMPARE(got.at(0).at(0).toByteArray(), QByteArray("show"));
    QCOMPARE(got.at(0).at(1).toByteArray(), QByteArray("line one\nline two"));
  }

  void oversizedAndSilentSendersAreCutOff() {
    TempDir dir;
    SingleInstance first(QString::fromStdString(dir.path()));
    QVERIFY(first.claim());
    QSignalSpy got(&first, &SingleInstance::messageReceived);
    bool oversizedCut = false, silentCut = false;
    std::thread client([&] {
      QLocalSocket big;
      big.connectToServer(first.socketPath());
      if (big.waitForConnected(5000)) {
        QByteArray header(4, '\0');
        qToBigEndian<quint32>(SingleInstance::maxFrame + 1, header.data());
        big.write(header + QByteArray(100, 'x'));
        big.waitForBytesWritten(5000);
        oversizedCut = big.waitForDisconnected(10000);
      }
      QLocalSocket silent;
      silent.connectToServer(first.socketPath());
      if (silent.waitForConnected(5000)) silentCut = silent.waitForDisconnected(10000);
    });
    QTRY_VERIFY_WITH_TIMEOUT(oversizedCut && silentCut, 20000);
    client.join();
    QCOMPARE(got.count(), 0);
  }

  // A process of another user is cut off unheard, even when the socket's
  // modes would let it connect.
  void otherUsersAreRefused() {
    if (geteuid() != 0) QSKIP("needs root to run a process as another user");
    QTemporaryDir dir;  // below /tmp: every user may pass through it
    QVERIFY(dir.isValid());
    chmod(QFile::encodeName(dir.path()).constData(), 0711);
    SingleInstance first(dir.path());
    QVERIFY(first.claim());
    const QByteArray socketPath = QFile::encodeName(first.socketPath());
    chmod(socketPath.constData(), 0777);
    QSignalSpy got(&first, &SingleInstance::messageReceived);

    const pid_t child = fork();
    if (child == 0) {
      // Plain system calls only: this is a copy of a threaded process (the C
      // library's setuid would wait for threads that are not there).
      if (syscall(SYS_setgid, 65534) != 0 || syscall(SYS_setuid, 65534) != 0) _exit(2);
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, socketPath.constData(), sizeof addr.sun_path - 1);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(3);
      const char frame[] = {0, 0, 0, 5, 's', 'h', 'o', 'w', '\n'};
      // The server may have cut the connection before the frame goes out
      // (a slow child on a busy machine): that is being refused too.
      const ssize_t sent = send(fd, frame, sizeof frame, MSG_NOSIGNAL);
      if (sent < 0 && (errno == EPIPE || errno == ECONNRESET)) _exit(0);
      if (sent != static_cast<ssize_t>(sizeof frame)) _exit(4);
      const timeval limit{10, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      char ack = 0;
      const ssize_t n = read(fd, &ack, 1);
      // Cut off without a confirmation: an end of file, or a reset for the
      // frame nobody read.
      _exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : n == 1 ? 1 : 5);
    }
    int status = -1;
    bool ended = false;
    QTRY_VERIFY_WITH_TIMEOUT(ended || (ended = waitpid(child, &status, WNOHANG) == child), 20000);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QTest::qWait(100);
    QCOMPARE(got.count(), 0);
  }

  // The lock and the socket go only to a folder of this user that nobody
  // else can enter: the runtime folder when it is one, else a private one of
  // our own, never a shared folder another user could make first. When even
  // that cannot be had, the start says why.
  void folderIsAlwaysOneOfThisUserOnly() {
    TempDir dir;
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir / "data"));
    const QString own = QString::fromStdString(dir / "data/vantrel/run");
    for (const char* sub : {"good", "wide", "foreign"}) dir.mkdir(sub);
    chmod((dir / "good").c_str(), 0700);
    chmod((dir / "wide").c_str(), 0755);
    chmod((dir / "foreign").c_str(), 0700);
    const bool otherOwner = geteuid() == 0 && chown((dir / "foreign").c_str(), 65534, 65534) == 0;
    struct Case {
      std::optional<std::string> runtime;
      QString folder;
    } cases[] = {
        {std::nullopt, own},
        {dir / "wide", own},
        {std::string("relative/run"), own},
        {dir / "missing", own},
        {dir / "good", QString::fromStdString(dir / "good")},
    };
    for (const Case& c : cases) {
      if (c.runtime)
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(*c.runtime));
      else
        qunsetenv("XDG_RUNTIME_DIR");
      SingleInstance instance;
      QCOMPARE(instance.socketPath(), c.folder + "/vantrel.sock");
    }
    if (otherOwner) {
      qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir / "foreign"));
      QCOMPARE(SingleInstance::folderForThisUser(), own);
    }
    struct stat st {};
    QCOMPARE(stat(QFile::encodeName(own).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0700u);

    qunsetenv("XDG_RUNTIME_DIR");
    {
      SingleInstance first;
      QVERIFY(first.claim());
      SingleInstance second;
      QVERIFY(!second.claim());
      QVERIFY(second.problem().isEmpty());  // another instance: hand over
    }

    // No folder to be had: no claim, and the reason, not "does not answer".
    QVERIFY(QDir(own).removeRecursively());
    QVERIFY(QFile(own).open(QIODevice::WriteOnly));
    SingleInstance blocked;
    QVERIFY(!blocked.claim());
    QVERIFY2(blocked.problem().contains(own) && blocked.problem().contains(QStringLiteral("это не папка")),
             qPrintable(blocked.problem()));
    qunsetenv("XDG_DATA_HOME");
  }

  void lockOfDeadProcessIsTakenOver() {
    TempDir dir;
    const QString folder = QString::fromStdString(dir.path());
    const pid_t child = fork();
    if (child == 0) {
      // Takes the lock and dies without giving it back.
      QLockFile lock(folder + "/vantrel.lock");
      _exit(lock.tryLock(0) ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QVERIFY(QFile::exists(folder + "/vantrel.lock"));
    SingleInstance next(folder);
    QVERIFY(next.claim());
    QVERIFY(next.isFirst());
  }
};

QTEST_MAIN(SingleInstanceTest)
#include "SingleInstance_test.moc"
