// One instance per user: a later start hands its request to the first;
// oversized or silent senders are cut off; a lock left by a process that
// died does not block the next start.
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <sys/wait.h>
#include <unistd.h>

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
