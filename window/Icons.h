#pragma once
// File-type icons for the result list and the preview, cached by type key
// (never trimmed: there are only as many keys as extensions seen), and the
// drawn magnifier of the tray icon. Icons come from the desktop's icon theme
// by MIME type, decided from the name alone (no disk access); the style's
// file and folder icons stand in where the theme has none. Main thread only
// (icons are pixmaps).
#include <QIcon>

#include <string>

#include "service/Records.h"

namespace Icons {

// "folder" for a folder, "app" for an application, else the lowercased
// extension of the name, or "file" when it has none.
std::string key(const ResultRow& row);

// The 16-pixel icon of the row's type.
QIcon icon(const ResultRow& row);

// The same type's icon at every size the theme has (the preview shows it at
// 128 pixels).
QIcon largeIcon(const ResultRow& row);

// The tray's magnifying glass, 18 x 18, black on transparent, marked as a
// mask so the desktop may tint it.
QIcon menuBarIcon();

}  // namespace Icons
