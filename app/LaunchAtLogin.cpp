/*
 * Gives fixed answers: never enabled, enabling fails with a logged message, and disabling
 * succeeds.
 */
#include "app/LaunchAtLogin.h"

#include "index/Diary.h"

namespace LaunchAtLogin {

bool isEnabled() { return false; }

bool enable() {
  Diary::log("автозапуск не включён: запуск при входе в систему пока не поддерживается");
  return false;
}

bool disable() { return true; }

}  // namespace LaunchAtLogin
