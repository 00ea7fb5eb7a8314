/*
 * Fills the results' context menu for a fixed copy of the chosen rows. fill() clears the old items
 * and submenus, then a Builder adds the commands, the separators, the open-with and tag submenus,
 * and an undo item when the controller has something to undo. Each action's slot captures a
 * guarded pointer to the controller, a shared copy of the rows and one command. When triggered,
 * the slot runs that command through the controller's actOn with those rows. Several titles gain a
 * row count, and some items appear only for a single row.
 */
#include "window/ResultsContextMenu.h"

#include <QMenu>
#include <QPointer>

#include <functional>
#include <memory>

#include "index/TagIndex.h"
#include "platform/FileOps.h"
#include "platform/Launcher.h"
#include "platform/qt/OpenWith.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"

namespace ResultsContextMenu {

// Each "&" is doubled so the menu shows it literally instead of making a mnemonic: "A&B" becomes
// "A&&B".
QString literalTitle(const QString& text) {
  QString out = text;
  return out.replace(u'&', QStringLiteral("&&"));
}

namespace {

// The tag colours in the order the menu lists them.
constexpr int kTagOrder[] = {6, 7, 5, 2, 4, 3, 1};

// The conversion uses the string's size rather than a terminator, so a string with a zero byte is
// converted whole.
QString utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

class Builder {
 public:
  // The rows are copied once into a shared, immutable vector that every item's slot holds.
  Builder(QMenu& menu, SearchWindowController& c, const std::vector<ResultRow>& rows)
      : menu_(menu), controller_(&c), rows_(std::make_shared<const std::vector<ResultRow>>(rows)) {}

  // An item running `command` on the menu's rows; `hint` is shown where a
  // key would be, and is no shortcut.
  QAction* item(QMenu& into, const QString& title, std::function<void(SearchWindowController&)> command,
                const QString& hint = {}) {
    // The menu shows the text after a tab as key text. No key sequence is set, so the hint never
    // triggers the action.
    QAction* a = into.addAction(hint.isEmpty() ? title : title + u'\t' + hint);
    // The action is the connection's context, so the slot goes away with the action. If the
    // controller has been destroyed, the guarded pointer is null and the trigger does nothing.
    QObject::connect(a, &QAction::triggered, a, [c = controller_, rows = rows_, command = std::move(command)] {
      if (c) c->actOn(*rows, [&] { command(*c); });
    });
    return a;
  }
  // Adds the item to the top-level menu.
  QAction* item(const QString& title, std::function<void(SearchWindowController&)> command,
                const QString& hint = {}) {
    return item(menu_, title, std::move(command), hint);
  }

  void build() {
    const size_t n = rows_->size();
    const bool one = n == 1;
    // For three rows the suffix is " (3)"; for one row it is empty.
    const QString s = one ? QString() : QStringLiteral(" (%1)").arg(n);

    item(QStringLiteral("Открыть") + s, [](auto& c) { c.openSelected(); }, QStringLiteral("Return"));
    item(QStringLiteral("Быстрый просмотр"), [](auto& c) { c.togglePreviewAction(); }, QStringLiteral("Space"));
    menu_.addSeparator();
    // This item appears only for a single row and only when the platform reports a code editor
    // program.
    if (one && !platform::codeEditorProgram().empty())
      item(QStringLiteral("Открыть в VS Code"), [](auto& c) { c.openInVSCode(); });
    if (one) openWith();
    item(QStringLiteral("Показать в файловом менеджере") + s, [](auto& c) { c.revealSelected(); });
    item(QStringLiteral("Открыть папку"), [](auto& c) { c.openEnclosingFolder(); });
    if (one) {
      menu_.addSeparator();
      item(QStringLiteral("Только в этой папке"), [](auto& c) { c.filterSameFolder(); });
      item(QStringLiteral("Только этот тип"), [](auto& c) { c.filterSameKind(); });
      item(QStringLiteral("Другие файлы с этим именем"), [](auto& c) { c.findSameName(); });
    }
    menu_.addSeparator();
    item(one ? QStringLiteral("Копировать имя") : QStringLiteral("Копировать имена"), [](auto& c) { c.copyName(); });
    item(one ? QStringLiteral("Копировать путь") : QStringLiteral("Копировать пути"), [](auto& c) { c.copyPath(); });
    item(QStringLiteral("Копировать путь папки"), [](auto& c) { c.copyFolderPath(); });
    item(QStringLiteral("Копировать файл") + s, [](auto& c) { c.copyFile(); });
    menu_.addSeparator();
    item(QStringLiteral("Переименовать…"), [](auto& c) { c.renameSelected(); });
    // With several rows, the second title calls the same rename command that the first one does.
    if (one)
      item(QStringLiteral("Свойства…"), [](auto& c) { c.showProperties(); });
    else
      item(QStringLiteral("Пакетное переименование…"), [](auto& c) { c.renameSelected(); });
    item(QStringLiteral("Переместить в…"), [](auto& c) { c.moveSelected(); });
    item(QStringLiteral("Копировать в…"), [](auto& c) { c.copyToSelected(); });
    item(QStringLiteral("Дублировать") + s, [](auto& c) { c.duplicateSelected(); });
    item(QStringLiteral("Сжать в архив"), [](auto& c) { c.compressSelected(); });
    item(QStringLiteral("Открыть в терминале"), [](auto& c) { c.openInTerminal(); });
    menu_.addSeparator();
    tags();
    menu_.addSeparator();
    item(QStringLiteral("Переместить в корзину") + s, [](auto& c) { c.trashSelected(); });
    // The undo item appears only when the controller can undo, and its title goes through
    // literalTitle because it carries text from outside.
    if (controller_->canUndo()) {
      menu_.addSeparator();
      // The group the undo will reverse, which is not always the last
      // operation: that one may have been undone already.
      item(QStringLiteral("Отменить «") + literalTitle(controller_->undoTitle()) + QStringLiteral("»"),
           [](auto& c) { c.undoLastAction(); });
    }
  }

 private:
  void openWith() {
    const ResultRow& row = rows_->front();
    // Applications are looked up by the path's last component and whether the row is a folder.
    // With none found, no submenu is added.
    const auto apps = controller_->openWith().appsForFile(std::string(platform::lastComponent(row.path)), row.isDir);
    if (apps.empty()) return;
    QMenu* sub = menu_.addMenu(QStringLiteral("Открыть с помощью"));
    // The list is capped at platform::OpenWith::menuLimit entries.
    for (size_t i = 0; i < apps.size() && i < platform::OpenWith::menuLimit; ++i)
      item(*sub, literalTitle(utf8(apps[i]->title)), [app = apps[i]](auto& c) { c.openWithApp(app); });
  }

  void tags() {
    QMenu* sub = menu_.addMenu(QStringLiteral("Метка"));
    for (const int color : kTagOrder) {
      QAction* a = item(*sub, utf8(TagIndex::colorTitle(color)), [color](auto& c) { c.applyTagColor(color); });
      // Each tag action also carries its colour number as data.
      a->setData(color);
    }
    sub->addSeparator();
    item(*sub, QStringLiteral("Снять все метки"), [](auto& c) { c.clearTags(); });
  }

  QMenu& menu_;
  // A guarded pointer, because items can be triggered after the controller has gone.
  QPointer<SearchWindowController> controller_;
  // Shared by the items: a menu for many rows copies them once.
  std::shared_ptr<const std::vector<ResultRow>> rows_;
};

}  // namespace

void fill(QMenu& menu, SearchWindowController& controller, const std::vector<ResultRow>& rows) {
  // Submenus of the last opening belong to the menu as children; clear()
  // removes only their items.
  for (QMenu* old : menu.findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) old->deleteLater();
  menu.clear();
  // With no rows the menu stays empty.
  if (rows.empty()) return;
  Builder(menu, controller, rows).build();
}

}  // namespace ResultsContextMenu
