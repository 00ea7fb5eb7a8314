/*
 * Writes a plain-text snapshot of the window for scripts and takes at most one screenshot per
 * process. stateChanged gathers key=value lines from the window, sidebar, service and results
 * model and writes them in one call. answerShown reports the same way, then schedules a grab of
 * the window the first time its conditions hold.
 */
#include "window/WindowReport.h"

#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Defaults.h"
#include "service/IndexController.h"
#include "window/ElidedLabel.h"
#include "window/ResultsModel.h"
#include "window/SearchField.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"
#include "window/SidebarView.h"

namespace WindowReport {

void stateChanged(const SearchWindowController& controller) {
  const char* path = std::getenv("VNT_REPORT");
  // With the variable unset or empty, or no window yet, nothing is written.
  if (!path || !*path || !controller.window()) return;
  const SearchWindow& w = *controller.window();
  IndexController& service = controller.service();
  std::string out;
  out += "query=" + w.searchField->text().toStdString() + "\n";
  out += "status=" + w.statusLabel->text().toStdString() + "\n";
  out += "folder=" + w.sidebar->state().pathPrefix.value_or("") + "\n";
  out += "total=" + std::to_string(service.totalCount()) + "\n";
  out += "scanning=" + std::string(service.isScanning() ? "1" : "0") + "\n";
  const ResultsModel& model = *controller.model();
  out += "rows=" + std::to_string(model.rowCount()) + "\n";
  // Each row becomes one line of display texts, with its columns separated by tabs.
  for (int r = 0; r < model.rowCount(); ++r) {
    for (int c = 0; c < model.columnCount(); ++c) {
      if (c) out += '\t';
      out += model.index(r, c).data().toString().toStdString();
    }
    out += '\n';
  }
  platform::writeFileAtomically(path, out, 0600);
}

void answerShown(const SearchWindowController& controller) {
  stateChanged(controller);
  // The flag is set before the timer fires, so a later answer never schedules a second picture,
  // even when the save fails.
  static bool taken = false;
  const char* path = std::getenv("VNT_SHOT");
  if (taken || !path || !*path || !controller.window() || controller.service().totalCount() == 0) return;
  taken = true;
  // Give the deferred column fit and the first paint a moment.
  QPointer<SearchWindow> window = controller.window();
  const std::string target = path;
  QTimer::singleShot(400, window, [window, target] {
    // The QPointer is null if the window was destroyed during the delay.
    if (!window) return;
    if (window->grab().save(QString::fromStdString(target), "PNG"))
      std::printf("Снимок окна сохранён: %s\n", target.c_str());
    else
      std::printf("Снимок окна не сохранился: %s\n", target.c_str());
    // Flushed so that a script reading standard output through a pipe sees the line at once.
    std::fflush(stdout);
  });
}

}  // namespace WindowReport
