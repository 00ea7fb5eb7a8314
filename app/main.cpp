// The vantrel executable: one instance per user, the event loop, an orderly
// stop on Quit, SIGTERM and SIGINT. Its one argument (a "vantrel:" URL, a
// folder or a "file:" URL) becomes a request for the running instance.
#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTimer>
#include <QTranslator>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/AppDelegate.h"
#include "app/HandOver.h"
#include "app/SingleInstance.h"
#include "app/UnixSignals.h"
#include "platform/CopyNotes.h"
#include "platform/Paths.h"
#include "platform/qt/MainQueue.h"
#include "service/IndexController.h"

namespace {

// Copies that a crash or a kill cut short are removed now, and the copies of
// this run are noted from here on. The notes are read before the first copy
// can begin; the removal runs aside, since the folder of one of them may lie
// on a share that no longer answers.
void sweepCutShortCopies() {
  const std::string notes = platform::supportDir() + "/copies";
  std::vector<std::string> left = platform::copyNotesIn(notes);
  platform::setCopyNotesFolder(notes);
  if (!left.empty()) std::thread([notes, left = std::move(left)] { platform::sweepCopyNotes(notes, left); }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit (ulimit -f) makes a write past it fail with EFBIG, which
  // every writer here reports; by default the system would end the whole
  // process instead. Children get the default back (see Spawn).
  std::signal(SIGXFSZ, SIG_IGN);

  // The first argument alone says what to show; a folder is checked here,
  // in the starting process, against its own working folder.
  std::string cwd;
  if (char* here = getcwd(nullptr, 0)) {
    cwd = here;
    std::free(here);
  }
  const HandOver::Parsed parsed =
      HandOver::fromArgument(argc > 1 ? std::optional<QByteArray>(QByteArray(argv[1])) : std::nullopt, cwd);
  if (parsed.error) {
    std::fprintf(stderr, "%s\n", parsed.error->toUtf8().constData());
    return 1;
  }

  // No Qt option is ever taken from the command line.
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
    if (!instance.problem().isEmpty()) {
      std::fprintf(stderr, "%s\n", instance.problem().toUtf8().constData());
      return 1;
    }
    if (instance.send(parsed.request.type, parsed.request.payload)) return 0;
    std::fprintf(stderr, "Mivol уже запущен, но не отвечает.\n");
    return 1;
  }

  sweepCutShortCopies();

  MainQueue::bind();
  UnixSignals unixSignals;
  QObject::connect(&unixSignals, &UnixSignals::received, &app, [] { QCoreApplication::quit(); });

  AppDelegate delegate(IndexController::shared());
  delegate.setLaunchRequest(parsed.request);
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
