/*
 * Holds the index service and the seams the settings window uses to reach the system. Any seam
 * left empty at construction is filled with the real implementation, so a test can replace any
 * subset. It keeps the last volume probe, which mountedVolumes uses to list desktop shares, and
 * tracks the latest message dialog it opened.
 */
#include "settings/SettingsContext.h"

#include "indexing/VolumeScanner.h"
#include "platform/qt/MainClock.h"
#include "settings/Mounter.h"
#include "settings/SettingsWindow.h"

SettingsContext::SettingsContext(IndexController& service, SettingsSeams seams, QObject* parent)
    : QObject(parent), service_(service), seams_(std::move(seams)) {
  if (!seams_.mountTable) seams_.mountTable = [] { return platform::Mounts::read(); };
  if (!seams_.probe) seams_.probe = [] { return VolumeProbe::discover(); };
  if (!seams_.prompts) seams_.prompts = [] { Permissions::requestFolderPrompts(); };
  // These defaults capture this and call the service each time they run.
  if (!seams_.indexVolumes) seams_.indexVolumes = [this] { return service_.volumes(); };
  if (!seams_.networkState)
    seams_.networkState = [this](const std::string& mount) { return service_.networkState(mount); };
  if (!seams_.now) seams_.now = [] { return std::chrono::system_clock::now(); };
  if (!seams_.mount) seams_.mount = [](const std::string& address) { Mounter::mount(address); };
  if (!seams_.clock) seams_.clock = &platform::mainThreadClock();
}

void SettingsContext::setProbed(VolumeProbe::Result result) {
  probed_ = std::move(result);
  hasProbed_ = true;
}

std::vector<Volume> SettingsContext::mountedVolumes() const {
  // Connected desktop shares are folders inside one FUSE mount, which only
  // the probe lists (off this thread); the last probe's answer stands here.
  const std::vector<Volume>& probed = probed_.volumes;
  // Lists probed mounts exactly one level under the host. For host "/h", "/h/docs" gives "docs",
  // while "/h" itself and "/h/a/b" are left out.
  auto shares = [&probed](const std::string& host) {
    std::vector<std::string> names;
    for (const Volume& v : probed)
      if (v.mount.size() > host.size() + 1 && v.mount.compare(0, host.size(), host) == 0 &&
          v.mount[host.size()] == '/' && v.mount.find('/', host.size() + 1) == std::string::npos)
        names.push_back(v.mount.substr(host.size() + 1));
    return names;
  };
  return VolumeScanner::discover(seams_.mountTable(), std::string(), shares);
}

MessageDialog* SettingsContext::presentDialog(const QString& message, const QString& informative,
                                            const QStringList& buttons, QWidget* accessory,
                                            std::function<void(int)> answered, MessageDialog::Style style) {
  auto* dialog = new MessageDialog(window_, message, informative, buttons, style);
  if (accessory) dialog->setAccessory(accessory);
  // Only the most recent dialog is tracked.
  dialog_ = dialog;
  connect(dialog, &MessageDialog::answered, this, [this, dialog, answered = std::move(answered)](int index) {
    // Cleared only if this dialog is still the tracked one, so an older dialog answering late does
    // not untrack a newer one.
    if (dialog_ == dialog) dialog_ = nullptr;
    if (answered) answered(index);
  });
  dialog->open();
  // Focus goes to the accessory after opening, so typing lands in the field at once.
  if (accessory) accessory->setFocus();
  return dialog;
}
