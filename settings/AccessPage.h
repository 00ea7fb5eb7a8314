#pragma once
// The Access page: which of the user's folders and volumes the application
// can read, which folders of the home folder it cannot, how to fix that, and
// a way to mount again the network volumes the index knows but that are
// gone. Linux grants nothing through a privacy database, so the page only
// probes and tells; the probes of the volumes and of the home folder run on
// the volume probe's thread (a dead server never holds the window), and the
// page shows what the last probe found. "Проверить" probes again and the
// page says when that check ran and what it found.
#include <QString>

#include <chrono>
#include <optional>

#include "platform/Clock.h"
#include "prefs/Permissions.h"
#include "settings/SettingsPage.h"

class QAbstractButton;
class QWidget;
class SettingsRowView;

class AccessPage final : public SettingsPage {
  Q_OBJECT

 public:
  using SettingsPage::SettingsPage;
  void rebuild(SettingsPageBuilder& page) override;

  // The window was opened for the first start: the page begins with an
  // introduction.
  void setOnboarding(bool onboarding) { onboarding_ = onboarding; }
  bool onboarding() const { return onboarding_; }

  // Checks again what can be read: asks for a probe that touches the
  // folders and volumes first, and rebuilds the page at once (it says that
  // the check runs), when the probe is back (it says what was found and
  // when) and a second later in any case.
  void requestPrompts();
  // The probe asked for by requestPrompts came back at that time.
  void checkAnswered(std::chrono::system_clock::time_point at);
  // Mounts the share a button carries (its "source").
  void connectVolume(QAbstractButton* sender);

 signals:
  // The folders and volumes must be touched and probed again.
  void checkRequested();

 private:
  SettingsRowView* accessRow(const QString& title, const QString& detail, Permissions::State state,
                             const QList<QWidget*>& buttons);

  bool onboarding_ = false;
  // The check the user asked for: running, or when its answer came.
  bool checkRunning_ = false;
  std::optional<std::chrono::system_clock::time_point> lastCheckAt_;
  platform::Timer recheck_;
};
