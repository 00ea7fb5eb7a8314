#include "settings/Mounter.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <memory>

#include "platform/Diary.h"

namespace Mounter {

namespace {

// A mount that has not finished by then is given up (a server that does not
// answer); the desktop is not asked again for it.
constexpr int kGiveUpMs = 5 * 60 * 1000;

void openWithDesktop(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  if (url.isValid()) QDesktopServices::openUrl(url);
}

}  // namespace

void mount(const std::string& address) {
  const QString text = QString::fromUtf8(address);
  auto* process = new QProcess(QCoreApplication::instance());
  process->setProgram(QStringLiteral("gio"));
  process->setArguments({QStringLiteral("mount"), text});
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  // Exactly one ending: finished, failed to start, or given up.
  auto ended = std::make_shared<bool>(false);
  auto end = [process, ended, text, address](bool fallBack, const char* why) {
    if (*ended) return;
    *ended = true;
    if (why) Diary::log(std::string("сетевая папка не смонтирована (") + why + "): " + address);
    if (fallBack) openWithDesktop(text);
    process->deleteLater();
  };
  QObject::connect(process, &QProcess::finished, process, [end](int code, QProcess::ExitStatus status) {
    if (status == QProcess::NormalExit && code == 0)
      end(false, nullptr);
    else
      end(true, "gio mount");
  });
  QObject::connect(process, &QProcess::errorOccurred, process, [end](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) end(true, "нет gio");
  });
  QTimer::singleShot(kGiveUpMs, process, [process, end] {
    end(false, "нет ответа");
    process->kill();
  });
  process->start();
}

}  // namespace Mounter
