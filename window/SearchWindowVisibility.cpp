// Showing and hiding the search window from a global key, and hiding it
// when the application goes to the background ("hideOnBlur").
#include <QApplication>
#include <QDialog>

#include "platform/Defaults.h"
#include "ui/WindowSystem.h"
#include "window/PreviewPanel.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"

bool SearchWindowController::dialogAttached() const {
  // A window-modal dialog over this window: the file operations'
  // questions and progress, the rename dialogs, the folder choosers.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(top);
    if (dialog && dialog->isVisible() && dialog->windowModality() == Qt::WindowModal && dialog->parentWidget() &&
        dialog->parentWidget()->window() == window_)
      return true;
  }
  return false;
}

void SearchWindowController::appDeactivated() {
  if (!platform::Defaults::shared().boolValue("hideOnBlur").value_or(false)) return;
  if (!window_ || !window_->isVisible()) return;
  if (dialogAttached() || PreviewPanel::isShownNow()) return;
  hideWindow();
}

void SearchWindowController::toggleForKeyPress(uint32_t serverTime) {
  toggle();
  // The press came while another program had the focus, so the window's
  // own activation may carry an older time than the user's last input.
  if (window_ && window_->isVisible()) WindowSystem::activate(window_, serverTime);
}
