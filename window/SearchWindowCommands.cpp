/*
 * Carries out the search window's commands on result rows. Each command reads rows(), which is the
 * copy saved by actOn while a command runs through it and otherwise the selection read afresh. A
 * command then does one of these: opens through the desktop, starts a program on a thread of its
 * own, fills the clipboard, rewrites the sidebar filter or search field and searches again, hands
 * tag batches and dialogs to the window's file operations, or builds the properties dialog. The
 * window is reached only through the callbacks of the Window struct. The controller makes the
 * commands object on first use and forwards its own command methods to it.
 */
#include "window/SearchWindowCommands.h"

// Paths stay raw bytes: programs get each one as an argument of its own,
// the desktop and the file manager get URIs percent-encoded from the bytes,
// and no shell ever reads a name.
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QPointer>

#include <map>

#include "actions/ClipboardPayload.h"
#include "actions/SameNameQuery.h"
#include "platform/Defaults.h"
#include "platform/FileOps.h"
#include "platform/Launcher.h"
#include "platform/Queues.h"
#include "platform/qt/FileManager.h"
#include "platform/qt/OpenWith.h"
#include "service/Frecency.h"
#include "ui/CellText.h"
#include "ui/MessageDialog.h"
#include "window/ResultsContextMenu.h"
#include "window/ResultsTable.h"
#include "window/SearchField.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"
#include "window/SearchWindowFileOps.h"
#include "window/SidebarView.h"

namespace {

using actions::FileActions;

QString shown(std::string_view s) { return CellText::display(s); }

// The last component of a folder for a hint; "/" for the root.
QString folderTitle(const std::string& folder) {
  // For "/home/a/docs" the last component is "docs"; the root has no last component, so the empty
  // view falls back to the whole string and the hint reads "/".
  const std::string_view name = platform::lastComponent(folder);
  return shown(name.empty() ? std::string_view(folder) : name);
}

// One entry per MIME type in the payload goes into a fresh QMimeData, which the clipboard takes
// over once it is set.
void putOnClipboard(const ClipboardPayload::Payload& payload) {
  auto* data = new QMimeData;
  for (const auto& [type, bytes] : payload) data->setData(QString::fromStdString(type), QByteArray::fromStdString(bytes));
  QApplication::clipboard()->setMimeData(data);
}

// Shows the items in the file manager; without one, opens `folder`.
void showInFileManager(const std::vector<std::string>& items, const std::string& folder) {
  // The folder is captured by value, so the fallback holds its own copy whenever showItems calls
  // it.
  platform::showItems(items, [folder] { platform::openPath(folder); });
}

}  // namespace

SearchWindowCommands::SearchWindowCommands(Window window) : window_(std::move(window)) {}

std::vector<ResultRow> SearchWindowCommands::rows() const {
  // menuRows_ is set only inside actOn, so outside a command run through it every command sees the
  // current selection.
  if (menuRows_) return *menuRows_;
  return window_.selectedRows();
}

void SearchWindowCommands::actOn(const std::vector<ResultRow>& rows, const std::function<void()>& command) {
  // The outer value is kept and put back afterwards, so a nested actOn leaves the outer rows in
  // place when it returns, and after the outermost call rows() reads the selection again.
  auto previous = std::exchange(menuRows_, rows);
  command();
  menuRows_ = std::move(previous);
}

void SearchWindowCommands::launch(std::function<std::string()> job) {
  // Off the main thread: starting a program in a folder enters the folder
  // first, and a folder on a dead server never answers. The thread is its
  // own, so a stuck launch holds no worker of the pool.
  QPointer<SearchWindowCommands> self(this);
  // The QPointer lets the error be dropped if the commands object is gone by the time the job
  // ends. The check happens on the main thread, where the object lives. An empty string from the
  // job means the launch succeeded and nothing is reported.
  platform::runOnOwnThread(platform::Priority::userInitiated, [self, job = std::move(job)] {
    std::string error = job();
    if (error.empty()) return;
    platform::runOnMain([self, error = std::move(error)] {
      if (self) self->window_.fileOps().presentProblems(QStringLiteral("Не удалось открыть"), {error});
    });
  });
}

// ---------------------------------------------------------------- opening

void SearchWindowCommands::open() {
  // The desktop opens a file with the application its type has; without
  // one nothing would happen at all, so the user is told instead.
  std::map<std::string, bool> typeHasApplication;
  std::vector<std::string> opened, problems;
  // typeHasApplication caches the answer per MIME type, so each type is asked about once per
  // selection. For example, three PNG rows and one text row make two lookups.
  for (const ResultRow& row : this->rows()) {
    const std::string name(platform::lastComponent(row.path));
    const std::string type = platform::OpenWith::mimeTypeFor(name, row.isDir);
    auto known = typeHasApplication.find(type);
    if (known == typeHasApplication.end()) {
      const std::optional<bool> answered = window_.hasApplication(row);
      // When the window gives no answer (nullopt), the application catalogue decides: any
      // application listed for the type counts.
      const bool any = answered ? *answered : !openWith_.appsFor(type).empty();
      known = typeHasApplication.emplace(type, any).first;
    }
    // A row whose type has no application is reported and skipped, but the other rows still open.
    if (!known->second) {
      problems.push_back(name + ": нет программы, которая открывает файлы типа " + type);
      continue;
    }
    if (!platform::openPath(row.path)) {
      problems.push_back(name + ": рабочий стол не смог открыть файл");
      continue;
    }
    opened.push_back(row.path);
  }
  // One write of the recently-opened store for the whole selection.
  Frecency::registerOpens(opened);
  // Any problem shows the problems dialog and skips hide-after-open, even when some rows did open;
  // the opens that succeeded are still recorded above.
  if (!problems.empty()) {
    window_.fileOps().presentProblems(QStringLiteral("Не удалось открыть"), problems);
    return;
  }
  // The setting counts as off when the store holds no value for it.
  if (platform::Defaults::shared().boolValue("hideAfterOpen").value_or(false)) window_.hide();
}

void SearchWindowCommands::openWithApp(const std::shared_ptr<const platform::DesktopApp>& app) {
  const std::vector<ResultRow> rows = this->rows();
  // Only the first row is opened. The open is recorded before the launch, so it counts even if the
  // program then fails to start.
  if (!app || rows.empty()) return;
  const std::string path = rows.front().path;
  Frecency::registerOpen(path);
  launch([app, path] { return platform::OpenWith::open(*app, path); });
}

void SearchWindowCommands::openInCodeEditor() {
  const std::vector<ResultRow> rows = this->rows();
  if (rows.empty()) return;
  launch([path = rows.front().path] {
    // Gone since the menu offered it: the launch names the missing program.
    const std::string program = platform::codeEditorProgram();
    // The editor is looked up on the launch thread; when the lookup returns empty, "code" is
    // started with the path as its one argument.
    return platform::launchDetached({program.empty() ? std::string("code") : program, path});
  });
}

void SearchWindowCommands::openInTerminal() {
  const std::vector<ResultRow> rows = this->rows();
  if (rows.empty()) return;
  const ResultRow& row = rows.front();
  // A folder row opens the terminal in that folder itself, and a file row in its containing
  // folder. The terminal gets no arguments, only the working folder.
  launch([folder = row.isDir ? row.path : row.folder()] {
    const std::string program = platform::terminalProgram();
    return platform::launchDetached({program.empty() ? std::string("x-terminal-emulator") : program}, folder);
  });
}

// ---------------------------------------------------------------- file manager

void SearchWindowCommands::reveal() {
  const std::vector<ResultRow> rows = this->rows();
  if (rows.empty()) return;
  // Every selected path is shown in the file manager; the fallback opens only the first row's
  // folder.
  showInFileManager(ResultRow::pathsOf(rows), rows.front().folder());
}

void SearchWindowCommands::openEnclosingFolder() {
  const std::vector<ResultRow> rows = this->rows();
  if (rows.empty()) return;
  // The folder shown selected in its parent; without a file manager that
  // answers, the folder itself opens.
  const std::string folder = rows.front().folder();
  showInFileManager({folder}, folder);
}

// ---------------------------------------------------------------- clipboard

void SearchWindowCommands::copyFile() {
  // When the files payload is empty, the clipboard is left untouched. The three text copies below
  // replace it without that check.
  const auto payload = ClipboardPayload::files(ResultRow::pathsOf(rows()));
  if (!payload.empty()) putOnClipboard(payload);
}

void SearchWindowCommands::copyPath() {
  putOnClipboard(ClipboardPayload::text(ClipboardPayload::lines(rows(), ClipboardPayload::Field::path)));
}

void SearchWindowCommands::copyName() {
  putOnClipboard(ClipboardPayload::text(ClipboardPayload::lines(rows(), ClipboardPayload::Field::name)));
}

void SearchWindowCommands::copyFolderPath() {
  putOnClipboard(ClipboardPayload::text(ClipboardPayload::lines(rows(), ClipboardPayload::Field::folder)));
}

// ---------------------------------------------------------------- narrowing

void SearchWindowCommands::sameFolder() {
  const std::vector<ResultRow> rows = this->rows();
  SearchWindow* w = window_.widget();
  if (rows.empty() || !w) return;
  // next starts from a default FilterState and copies only the kind, size and date buckets, so
  // every other filter in the current state is dropped and the folder prefix replaces any earlier
  // one.
  const FilterState current = w->sidebar->state();
  FilterState next;
  next.pathPrefix = rows.front().folder();
  next.kind = current.kind;
  next.sizeBucket = current.sizeBucket;
  next.dateBucket = current.dateBucket;
  w->sidebar->setState(next);
  // pathPrefix was set just above, so the dereference is valid. For the folder "/home/a/docs" the
  // hint names «docs».
  window_.hint(QStringLiteral("Ищу только в папке «") + folderTitle(*next.pathPrefix) + QStringLiteral("»"));
  // The search runs after setState, so it picks up the new filter.
  window_.search();
}

void SearchWindowCommands::sameKind() {
  const std::vector<ResultRow> rows = this->rows();
  SearchWindow* w = window_.widget();
  if (rows.empty() || !w) return;
  // Unlike sameFolder, every other filter is kept here and only the kind is replaced.
  FilterState next = w->sidebar->state();
  next.kind = rows.front().kind;
  w->sidebar->setState(next);
  window_.hint(QStringLiteral("Ищу только этот тип: ") + shown(rows.front().kind.title()));
  window_.search();
}

void SearchWindowCommands::sameName() {
  const std::vector<ResultRow> rows = this->rows();
  SearchWindow* w = window_.widget();
  if (rows.empty() || !w) return;
  // The name as it is on the disk, written so the query parser reads back
  // exactly that name whatever it holds.
  const std::string query = SameName::query(platform::lastComponent(rows.front().path));
  w->searchField->setText(QString::fromUtf8(query.data(), static_cast<qsizetype>(query.size())));
  // All sidebar filters are cleared, so the name is looked for everywhere and not only within the
  // earlier narrowing.
  w->sidebar->setState(FilterState{});
  window_.search();
}

// ---------------------------------------------------------------- tags

void SearchWindowCommands::tagColor(int color) {
  // Only colours 1 to 7 are accepted; 0 and any other value do nothing, with no message.
  if (color < 1 || color > 7) return;
  window_.fileOps().runOnPaths(QStringLiteral("Установка меток"), [color](FileActions& a, const auto& paths, FileActions::Run& run) {
    return a.tagColor(paths, color, run);
  });
}

void SearchWindowCommands::clearTags() {
  window_.fileOps().runOnPaths(QStringLiteral("Снятие меток"), [](FileActions& a, const auto& paths, FileActions::Run& run) {
    return a.clearTags(paths, run);
  });
}

// ---------------------------------------------------------------- properties

void SearchWindowCommands::properties() {
  const std::vector<ResultRow> rows = this->rows();
  SearchWindow* w = window_.widget();
  if (rows.empty() || !w) return;
  // The row is copied because the answer lambda below captures it by value and outlives the rows
  // vector.
  const ResultRow row = rows.front();
  QStringList lines;
  lines << QStringLiteral("Тип: ") + shown(row.kind.title());
  lines << QStringLiteral("Папка: ") + shown(row.folder());
  // Folders show a dash instead of a size.
  lines << QStringLiteral("Размер: ") + (row.isDir ? QStringLiteral("—") : CellText::humanSize(row.size));
  // The modified line is left out when the row has no modification time (zero).
  if (row.modified) lines << QStringLiteral("Изменён: ") + CellText::date(row.modified, 0);
  lines << QStringLiteral("Диск: ") + shown(row.volumeName) +
               (row.isOffline ? QStringLiteral(" (не подключён)") : QString());
  auto* dialog = new MessageDialog(w, shown(row.name), lines.join(u'\n'),
                                 {QStringLiteral("Показать в файловом менеджере"), QStringLiteral("Закрыть")});
  dialog->setObjectName(QStringLiteral("propertiesDialog"));
  // Button 0 is the first button, "show in the file manager"; "close" (1) does nothing more. The
  // connection's context is this object, so the connection is dropped if the commands object goes
  // away first.
  connect(dialog, &MessageDialog::answered, this, [row](int button) {
    if (button == 0) showInFileManager({row.path}, row.folder());
  });
  window_.fileOps().openDialog(dialog);
}

// ---------------------------------------------------------------- the context menu

QMenu* SearchWindowCommands::contextMenu() {
  SearchWindow* w = window_.widget();
  if (!w) return nullptr;
  // The menu is found again by its object name among the window's direct children, so later calls
  // create no second menu and no second connection to the table.
  if (QMenu* menu = w->findChild<QMenu*>(QStringLiteral("resultsContextMenu"), Qt::FindDirectChildrenOnly))
    return menu;
  auto* menu = new QMenu(w);
  menu->setObjectName(QStringLiteral("resultsContextMenu"));
  ResultsTable* table = w->table;
  table->setContextMenuPolicy(Qt::CustomContextMenu);
  // Before each showing, the menu is rebuilt for the current selection. An empty menu is not
  // shown, and the click position is mapped from the viewport to screen coordinates.
  connect(table, &QWidget::customContextMenuRequested, this, [this, menu, table](const QPoint& at) {
    menuNeedsUpdate(menu);
    if (!menu->isEmpty()) menu->popup(table->viewport()->mapToGlobal(at));
  });
  return menu;
}

void SearchWindowCommands::menuNeedsUpdate(QMenu* menu) {
  // The menu is filled from the selection read at that moment, not from rows().
  if (menu) window_.fillMenu(*menu, window_.selectedRows());
}

// ---------------------------------------------------------------- the controller's side

SearchWindowCommands& SearchWindowController::commands() {
  // The commands object is created on first use. Its callbacks capture the controller, which owns
  // commands_ and so outlives them.
  if (!commands_) {
    commands_ = std::make_unique<SearchWindowCommands>(SearchWindowCommands::Window{
        .widget = [this] { return window(); },
        .selectedRows = [this] { return selectedRows(); },
        .hint = [this](const QString& text) { showActionHint(text); },
        .search = [this] { runSearch(true); },
        .hide = [this] { hideWindow(); },
        .fileOps = [this]() -> SearchWindowFileOps& { return fileOps(); },
        .hasApplication = [this](const ResultRow& row) -> std::optional<bool> {
          // An unset hasApplication hook yields nullopt, and open() then asks the catalogue.
          if (hasApplication) return hasApplication(row);
          return std::nullopt;
        },
        .fillMenu = [this](QMenu& menu, const std::vector<ResultRow>& rows) {
          ResultsContextMenu::fill(menu, *this, rows);
        },
    });
  }
  return *commands_;
}

std::vector<ResultRow> SearchWindowController::commandRows() const {
  // Before the commands object exists, actOn has never run, so the selection is the answer; this
  // avoids creating the object just to read rows.
  return commands_ ? commands_->rows() : selectedRows();
}

void SearchWindowController::actOn(const std::vector<ResultRow>& rows, const std::function<void()>& command) {
  // Creates the commands object if needed, like every forwarder below.
  commands().actOn(rows, command);
}

platform::OpenWith& SearchWindowController::openWith() { return commands().openWith(); }
void SearchWindowController::openSelected() { commands().open(); }
void SearchWindowController::openWithApp(const std::shared_ptr<const platform::DesktopApp>& app) {
  commands().openWithApp(app);
}
void SearchWindowController::openInVSCode() { commands().openInCodeEditor(); }
void SearchWindowController::openInTerminal() { commands().openInTerminal(); }
void SearchWindowController::revealSelected() { commands().reveal(); }
void SearchWindowController::openEnclosingFolder() { commands().openEnclosingFolder(); }
void SearchWindowController::copyFile() { commands().copyFile(); }
void SearchWindowController::copyPath() { commands().copyPath(); }
void SearchWindowController::copyName() { commands().copyName(); }
void SearchWindowController::copyFolderPath() { commands().copyFolderPath(); }
void SearchWindowController::filterSameFolder() { commands().sameFolder(); }
void SearchWindowController::filterSameKind() { commands().sameKind(); }
void SearchWindowController::findSameName() { commands().sameName(); }
void SearchWindowController::applyTagColor(int color) { commands().tagColor(color); }
void SearchWindowController::clearTags() { commands().clearTags(); }
void SearchWindowController::showProperties() { commands().properties(); }
QMenu* SearchWindowController::contextMenu() { return commands().contextMenu(); }
void SearchWindowController::menuNeedsUpdate(QMenu* menu) { commands().menuNeedsUpdate(menu); }
