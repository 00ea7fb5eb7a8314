/*
 * Runs a private dbus-daemon, reads the bus address it prints, points this process's session bus
 * at that address and exports this object there as the desktop file manager service. ShowItems
 * calls sent by the code under test then land in calls, and setPresent takes the service name off
 * the bus or puts it back. The destructor unregisters everything and kills the daemon.
 */
#include "gui/FakeFileManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <cstdlib>

namespace {
const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");
}  // namespace

FakeFileManager::FakeFileManager() {
  daemon_.setProgram(QStringLiteral("dbus-daemon"));
  // --print-address=1 writes the bus address to file descriptor 1, the daemon's standard output
  // read below, and --nofork keeps the daemon as the child that QProcess controls.
  daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
  daemon_.start();
  if (!daemon_.waitForStarted(30000)) return;
  QByteArray address;
  while (!address.contains('\n') && daemon_.waitForReadyRead(30000)) address += daemon_.readAllStandardOutput();
  address = address.trimmed();
  // Every early return leaves running_ false, which callers can check with running().
  if (address.isEmpty()) return;
  // Must be set before the first sessionBus() call, because Qt keeps the first connection it
  // makes.
  setenv("DBUS_SESSION_BUS_ADDRESS", address.constData(), 1);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // The object is exported before the name is claimed, so a caller that sees the name also finds
  // the object.
  running_ = bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots) && bus.registerService(kService);
}

FakeFileManager::~FakeFileManager() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  bus.unregisterService(kService);
  bus.unregisterObject(kPath);
  daemon_.kill();
  daemon_.waitForFinished(30000);
}

void FakeFileManager::setPresent(bool present) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (present)
    bus.registerService(kService);
  else
    bus.unregisterService(kService);
}

// The startup id is ignored; one entry is stored per call.
void FakeFileManager::ShowItems(const QStringList& uris, const QString&) { calls.push_back(uris); }
