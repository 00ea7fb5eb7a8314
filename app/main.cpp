// The vantrel executable: one instance per user, the event loop, an orderly
// stop on Quit, SIGTERM and SIGINT.
#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>

#include "app/AppDelegate.h"
#include "app/MainQueue.h"
#include "app/SingleInstance.h"
#include "app/UnixSignals.h"

int main(int argc, char** argv) {
  // The application reads no arguments, and no Qt option is ever taken from
  // the command line.
  int qtArgc = argc > 0 ? 1 : 0;
  char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
  QApplication app(qtArgc, qtArgv);
  QApplication::setApplicationName(QStringLiteral("vantrel"));
  QApplication::setApplicationVersion(QStringLiteral(VANTREL_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral("vantrel"));
  QApplication::setQuitOnLastWindowClosed(false);
  Q_INIT_RESOURCE(app);
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/vantrel.svg")));
  // Qt's own texts (the folder dialog, standard buttons) in Russian, like
  // the rest of the application.
  QTranslator qtTexts;
  if (qtTexts.load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&qtTexts);

  // A later start hands over to the running instance and leaves before it
  // could open a second index.
  SingleInstance instance;
  if (!instance.claim()) {
    if (instance.send("show")) return 0;
    std::fprintf(stderr, "Mivol уже запущен, но не отвечает.\n");
    return 1;
  }

  MainQueue::bind();
  UnixSignals unixSignals;
  QObject::connect(&unixSignals, &UnixSignals::received, &app, [] { QCoreApplication::quit(); });

  AppDelegate delegate;
  QObject::connect(&instance, &SingleInstance::messageReceived, &delegate, &AppDelegate::handleRequest);
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::willTerminate);
  QTimer::singleShot(0, &delegate, &AppDelegate::didFinishLaunching);

  const int rc = QApplication::exec();
  delegate.willTerminate();  // done already by aboutToQuit; does nothing twice

  // Everything is saved. The index service's queues may still be scanning
  // on threads that are never joined: leave without running static
  // destructors underneath them.
  MainQueue::close();
  std::fflush(nullptr);
  std::_Exit(rc);
}
