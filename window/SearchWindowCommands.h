#pragma once
// The search window's commands on the rows other than the file operations:
// open, open with a chosen application, the code editor and the terminal,
// show in the file manager, the four copies, narrowing the search to the
// same folder, kind or name, tag colours and the properties dialog; and the
// results' context menu, one menu rebuilt for the selection each time it is
// about to open. Every command acts on rows(): while an item of the context
// menu runs, the rows that menu was built for, else the selection.
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/qt/OpenWith.h"
#include "service/Records.h"

class QMenu;
class SearchWindow;
class SearchWindowFileOps;

class SearchWindowCommands final : public QObject {
  Q_OBJECT

 public:
  // What the commands need of the window.
  struct Window {
    // The window; none while it is gone.
    std::function<SearchWindow*()> widget;
    // The selected rows, ascending, read afresh.
    std::function<std::vector<ResultRow>()> selectedRows;
    // A short-lived hint under the list.
    std::function<void(const QString&)> hint;
    // A search the user asked for, with the field's text and the sidebar.
    std::function<void()> search;
    std::function<void()> hide;
    // The dialogs, the problems dialog and the batches (tags run as batches).
    std::function<SearchWindowFileOps&()> fileOps;
    // Whether the desktop has an application for the row's type; nothing:
    // ask the catalogue.
    std::function<std::optional<bool>(const ResultRow&)> hasApplication;
    // Fills the context menu for the rows.
    std::function<void(QMenu&, const std::vector<ResultRow>&)> fillMenu;
  };

  explicit SearchWindowCommands(Window window);

  std::vector<ResultRow> rows() const;
  // Runs a command on the given rows instead of the selection.
  void actOn(const std::vector<ResultRow>& rows, const std::function<void()>& command);
  // The applications that can open a file (one catalogue per window).
  platform::OpenWith& openWith() { return openWith_; }

  void open();
  void openWithApp(const std::shared_ptr<const platform::DesktopApp>& app);
  void openInCodeEditor();
  void openInTerminal();
  void reveal();
  void openEnclosingFolder();
  void copyFile();
  void copyPath();
  void copyName();
  void copyFolderPath();
  void sameFolder();
  void sameKind();
  void sameName();
  void tagColor(int color);
  void clearTags();
  void properties();

  // The context menu, made on the first call and opened by the list's
  // context-menu request.
  QMenu* contextMenu();
  void menuNeedsUpdate(QMenu* menu);

 private:
  // Runs a launch off the main thread; its error line, if any, comes back
  // under "Не удалось открыть".
  void launch(std::function<std::string()> job);

  Window window_;
  platform::OpenWith openWith_;
  std::optional<std::vector<ResultRow>> menuRows_;
};
