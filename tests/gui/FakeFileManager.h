#pragma once
// A private session bus for a test program (its own dbus-daemon) with a
// stand-in for the desktop's file manager service: it records every
// ShowItems call. Start it before anything in the program touches the
// session bus (Qt keeps the first connection it makes).
#include <QObject>
#include <QProcess>
#include <QStringList>

class FakeFileManager final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public:
  FakeFileManager();
  ~FakeFileManager() override;

  // Whether the bus is up and the service registered.
  bool running() const { return running_; }
  // Takes the service off the bus (callers then get an error) or back.
  void setPresent(bool present);

  // The URI lists of the calls so far, one entry per call.
  QList<QStringList> calls;

 public slots:
  void ShowItems(const QStringList& uris, const QString& startupId);

 private:
  QProcess daemon_;
  bool running_ = false;
};
