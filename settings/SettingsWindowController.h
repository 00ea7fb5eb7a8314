#pragma once
// The settings window, made on first use and kept.
//
// Not built yet: show() opens nothing so far.
class SettingsWindowController {
 public:
  static SettingsWindowController& shared();

  // Brings the window forward; with onboarding, on its access introduction.
  void show(bool onboarding);

 private:
  SettingsWindowController() = default;
};
