// The search window's commands on the selected rows other than the file
// operations: open, open with a chosen application, the code editor and the
// terminal, show in the file manager, the four copies, narrowing the search
// to the same folder, kind or name, Finder tag colours and the properties
// sheet. Paths stay raw bytes: programs get each one as an argument of its
// own, the desktop and the file manager get URIs percent-encoded from the
// bytes, and no shell ever reads a name.
#include <QApplication>
#include <QClipboard>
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
#include "ui/MessageSheet.h"
#include "window/ResultsTable.h"
#include "window/SearchField.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"
#include "window/SidebarView.h"

namespace {

using actions::FileActions;

std::vector<std::string> pathsOf(const std::vector<ResultRow>& rows) {
  std::vector<std::string> paths;
  paths.reserve(rows.size());
  for (const ResultRow& r : rows) paths.push_back(r.path);
  return paths;
}

QString shown(std::string_view s) { return CellText::display(s); }

// The last component of a folder for a hint; "/" for the root.
QString folderTitle(const std::string& folder) {
  const std::string_view name = platform::lastComponent(folder);
  return shown(name.empty() ? std::string_view(folder) : name);
}

void putOnClipboard(const ClipboardPayload::Payload& payload) {
  auto* data = new QMimeData;
  for (const auto& [type, bytes] : payload) data->setData(QString::fromStdString(type), QByteArray::fromStdString(bytes));
  QApplication::clipboard()->setMimeData(data);
}

// Shows the items in the file manager; without one, opens `folder`.
void reveal(const std::vector<std::string>& items, const std::string& folder) {
  platform::showItems(items, [folder] { platform::openPath(folder); });
}

}  // namespace

// What the commands keep for the window: the application catalogue, and
// the rows the context menu was built for while one of its items runs.
struct SearchWindowController::Commands {
  platform::OpenWith openWith;
  std::optional<std::vector<ResultRow>> menuRows;
};

SearchWindowController::Commands& SearchWindowController::commands() {
  if (!commands_) commands_ = std::make_shared<Commands>();
  return *commands_;
}

platform::OpenWith& SearchWindowController::openWith() { return commands().openWith; }

std::vector<ResultRow> SearchWindowController::commandRows() const {
  if (commands_ && commands_->menuRows) return *commands_->menuRows;
  return selectedRows();
}

void SearchWindowController::actOn(const std::vector<ResultRow>& rows, const std::function<void()>& command) {
  Commands& c = commands();
  auto previous = std::exchange(c.menuRows, rows);
  command();
  commands().menuRows = std::move(previous);
}

void SearchWindowController::launch(std::function<std::string()> job) {
  // Off the main thread: starting a program in a folder enters the folder
  // first, and a folder on a dead server never answers. The thread is its
  // own, so a stuck launch holds no worker of the pool.
  QPointer<SearchWindowController> self(this);
  platform::runOnOwnThread(platform::Priority::userInitiated, [self, job = std::move(job)] {
    std::string error = job();
    if (error.empty()) return;
    platform::runOnMain([self, error = std::move(error)] {
      if (self) self->presentProblems(QStringLiteral("Не удалось открыть"), {error});
    });
  });
}

// ---------------------------------------------------------------- opening

void SearchWindowController::openSelected() {
  // The desktop opens a file with the application its type has; without
  // one nothing would happen at all, so the user is told instead.
  std::map<std::string, bool> typeHasApplication;
  std::vector<std::string> opened, problems;
  for (const ResultRow& row : commandRows()) {
    const std::string name(platform::lastComponent(row.path));
    const std::string type = platform::OpenWith::mimeTypeFor(name, row.isDir);
    auto known = typeHasApplication.find(type);
    if (known == typeHasApplication.end()) {
      const bool any = hasApplication ? hasApplication(row) : !openWith().appsFor(type).empty();
      known = typeHasApplication.emplace(type, any).first;
    }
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
  if (!problems.empty()) {
    presentProblems(QStringLiteral("Не удалось открыть"), problems);
    return;
  }
  if (platform::Defaults::shared().boolValue("hideAfterOpen").value_or(false)) hideWindow();
}

void SearchWindowController::openWithApp(const std::shared_ptr<const platform::DesktopApp>& app) {
  const std::vector<ResultRow> rows = commandRows();
  if (!app || rows.empty()) return;
  const std::string path = rows.front().path;
  Frecency::registerOpen(path);
  launch([app, path] { return platform::OpenWith::open(*app, path); });
}

void SearchWindowController::openInVSCode() {
  const std::vector<ResultRow> rows = commandRows();
  if (rows.empty()) return;
  launch([path = rows.front().path] {
    // Gone since the menu offered it: the launch names the missing program.
    const std::string program = platform::codeEditorProgram();
    return platform::launchDetached({program.empty() ? std::string("code") : program, path});
  });
}

void SearchWindowController::openInTerminal() {
  const std::vector<ResultRow> rows = commandRows();
  if (rows.empty()) return;
  const ResultRow& row = rows.front();
  launch([folder = row.isDir ? row.path : row.folder()] {
    const std::string program = platform::terminalProgram();
    return platform::launchDetached({program.empty() ? std::string("x-terminal-emulator") : program}, folder);
  });
}

// ---------------------------------------------------------------- file manager

void SearchWindowController::revealSelected() {
  const std::vector<ResultRow> rows = commandRows();
  if (rows.empty()) return;
  reveal(pathsOf(rows), rows.front().folder());
}

void SearchWindowController::openEnclosingFolder() {
  const std::vector<ResultRow> rows = commandRows();
  if (rows.empty()) return;
  // The folder shown selected in its parent; without a file manager that
  // answers, the folder itself opens.
  const std::string folder = rows.front().folder();
  reveal({folder}, folder);
}

// ---------------------------------------------------------------- clipboard

void SearchWindowController::copyFile() {
  const auto payload = ClipboardPayload::files(pathsOf(commandRows()));
  if (!payload.empty()) putOnClipboard(payload);
}

void SearchWindowController::copyPath() {
  putOnClipboard(ClipboardPayload::text(ClipboardPayload::lines(commandRows(), ClipboardPayload::Field::path)));
}

void SearchWindowController::copyName() {
  putOnClipboard(ClipboardPayload::text(ClipboardPayload::lines(commandRows(), ClipboardPayload::Field::name)));
}

void SearchWindowController::copyFolderPath() {
  putOnClipboard(ClipboardPayload::text(ClipboardPayload::lines(commandRows(), ClipboardPayload::Field::folder)));
}

// ---------------------------------------------------------------- narrowing

void SearchWindowController::filterSameFolder() {
  const std::vector<ResultRow> rows = commandRows();
  if (rows.empty() || !window_) return;
  const FilterState current = window_->sidebar->state();
  FilterState next;
  next.pathPrefix = rows.front().folder();
  next.kind = current.kind;
  next.sizeBucket = current.sizeBucket;
  next.dateBucket = current.dateBucket;
  window_->sidebar->setState(next);
  showActionHint(QStringLiteral("Ищу только в папке «") + folderTitle(*next.pathPrefix) + QStringLiteral("»"));
  runSearch(true);
}

void SearchWindowController::filterSameKind() {
  const std::vector<ResultRow> rows = commandRows();
  if (rows.empty() || !window_) return;
  FilterState next = window_->sidebar->state();
  next.kind = rows.front().kind;
  window_->sidebar->setState(next);
  showActionHint(QStringLiteral("Ищу только этот тип: ") + shown(rows.front().kind.title()));
  runSearch(true);
}

void SearchWindowController::findSameName() {
  const std::vector<ResultRow> rows = commandRows();
  if (rows.empty() || !window_) return;
  // The name as it is on the disk, written so the query parser reads back
  // exactly that name whatever it holds.
  const std::string query = SameName::query(platform::lastComponent(rows.front().path));
  window_->searchField->setText(QString::fromUtf8(query.data(), static_cast<qsizetype>(query.size())));
  window_->sidebar->setState(FilterState{});
  runSearch(true);
}

// ---------------------------------------------------------------- tags

void SearchWindowController::applyTagColor(int color) {
  if (color < 1 || color > 7) return;
  runOnCommandPaths(QStringLiteral("Установка меток"), [color](FileActions& a, const auto& paths, FileActions::Run& run) {
    return a.tagColor(paths, color, run);
  });
}

void SearchWindowController::clearTags() {
  runOnCommandPaths(QStringLiteral("Снятие меток"), [](FileActions& a, const auto& paths, FileActions::Run& run) {
    return a.clearTags(paths, run);
  });
}

// ---------------------------------------------------------------- properties

void SearchWindowController::showProperties() {
  const std::vector<ResultRow> rows = commandRows();
  if (rows.empty() || !window_) return;
  const ResultRow row = rows.front();
  QStringList lines;
  lines << QStringLiteral("Тип: ") + shown(row.kind.title());
  lines << QStringLiteral("Папка: ") + shown(row.folder());
  lines << QStringLiteral("Размер: ") + (row.isDir ? QStringLiteral("—") : CellText::humanSize(row.size));
  if (row.modified) lines << QStringLiteral("Изменён: ") + CellText::date(row.modified, 0);
  lines << QStringLiteral("Диск: ") + shown(row.volumeName) +
               (row.isOffline ? QStringLiteral(" (не подключён)") : QString());
  auto* sheet = new MessageSheet(window_, shown(row.name), lines.join(u'\n'),
                                 {QStringLiteral("Показать в файловом менеджере"), QStringLiteral("Закрыть")});
  sheet->setObjectName(QStringLiteral("propertiesSheet"));
  connect(sheet, &MessageSheet::answered, this, [row](int button) {
    if (button == 0) reveal({row.path}, row.folder());
  });
  openSheet(sheet);
}
