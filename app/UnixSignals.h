#pragma once
// SIGTERM and SIGINT end the application in order (the index is saved)
// instead of killing it. The handler only writes the signal number into a
// socket pair; the event loop reads it and emits received(), where Qt may be
// used safely.
#include <QObject>

class QSocketNotifier;

class UnixSignals final : public QObject {
  Q_OBJECT

 public:
  // Installs the handlers for SIGTERM and SIGINT; one instance per process.
  explicit UnixSignals(QObject* parent = nullptr);
  ~UnixSignals() override;

 signals:
  void received(int signalNumber);

 private:
  QSocketNotifier* notifier_ = nullptr;
};
