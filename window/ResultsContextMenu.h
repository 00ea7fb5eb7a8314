#pragma once
// The items of the results' context menu for a list of rows: the commands
// that fit one row or several, the applications that can open a single row,
// the tag colours and, when there is something to undo, the undo command.
// Every item acts on exactly the rows the menu was built for, even when a
// new answer replaces the list while the menu is open. Titles that carry
// text from outside (names, application titles) have "&" doubled, so no
// letter turns into a mnemonic. Key texts after a tab are hints only.
#include <string>
#include <vector>

#include "service/Records.h"

class QMenu;
class QString;
class SearchWindowController;

namespace ResultsContextMenu {

// Empties the menu and adds the items for the rows (nothing for none).
void fill(QMenu& menu, SearchWindowController& controller, const std::vector<ResultRow>& rows);

// A title shown as it is in a menu.
QString literalTitle(const QString& text);

}  // namespace ResultsContextMenu
