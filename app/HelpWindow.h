#pragma once
// The help window with the query language and the keys, made on first use
// and kept.
//
// For now it shows the query examples of the settings window's search page;
// the full list of keys comes later.
namespace HelpWindow {

void show();

}  // namespace HelpWindow
