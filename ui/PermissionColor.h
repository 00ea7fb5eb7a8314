#pragma once
// The colour an access state is shown in (the Access page's rows): green
// when granted, orange when denied, else the palette's secondary text. It
// lives beside the other styling rather than with the checks of
// prefs/Permissions, because it follows the palette in force.
#include <QColor>

#include "prefs/Permissions.h"

namespace Permissions {

QColor color(State state);

}  // namespace Permissions
