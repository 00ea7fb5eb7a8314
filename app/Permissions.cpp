/*
 * Reports full disk access as granted unless VNT_FAKE_NOFDA is set, and shows the banner only when
 * access is denied; notAsked is never returned.
 */
#include "app/Permissions.h"

#include <cstdlib>

namespace Permissions {

State fullDiskAccess() { return std::getenv("VNT_FAKE_NOFDA") ? State::denied : State::granted; }

std::optional<std::string> bannerText() {
  if (fullDiskAccess() == State::granted) return std::nullopt;
  return "Нет полного доступа к диску — часть файлов не находится. Нажмите, чтобы открыть настройки.";
}

}  // namespace Permissions
