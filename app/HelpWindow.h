#pragma once
// The Help window: a read-only text in four titled sections (what is
// searched, the query language, the keys, the context menu of the
// results). Built on the first show() and kept; closing it only hides it,
// and the next show() brings it back as it was left. Main thread.
class QWidget;

namespace HelpWindow {

// Brings the window forward, building it on first use.
void show();
// None before the first show().
QWidget* window();

}  // namespace HelpWindow
