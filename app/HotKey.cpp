#include "app/HotKey.h"

HotKey::Result HotKey::registerHotkey() { return Result::unavailable; }
