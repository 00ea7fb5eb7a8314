/*
 * Maps an access state to its colour; notAsked falls through to the palette's secondary text.
 */
#include "ui/PermissionColor.h"

#include "ui/WindowStyle.h"

namespace Permissions {

QColor color(State state) {
  switch (state) {
    case State::granted: return QColor(0x34, 0xC7, 0x59);
    case State::denied: return QColor(0xFF, 0x95, 0x00);
    case State::notAsked: break;
  }
  return WindowStyle::secondaryText();
}

}  // namespace Permissions
