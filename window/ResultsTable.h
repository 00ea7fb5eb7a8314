#pragma once
// The results list. It keeps no data of its own: keys pressed while it has
// the focus become callbacks that the window sets (open, reveal, preview,
// close, open the n-th row, back to the search field, type into the field,
// copy the files or their paths, undo the last file action). Habits of the base table that would get
// in their way are off: no cell editing, no keyboard search, no Tab between
// cells, no copying of one cell's text, and a right press never clears the
// selection.
#include <QTableView>

#include <functional>

class ResultsTable final : public QTableView {
  Q_OBJECT

 public:
  explicit ResultsTable(QWidget* parent = nullptr);

  std::function<void()> onSpace;
  std::function<void()> onBackToField;
  std::function<void(const QString&)> onTypeThrough;
  std::function<void()> onOpen;
  std::function<void()> onReveal;
  std::function<void()> onCopyFile;
  std::function<void()> onCopyPath;
  std::function<void()> onClose;
  std::function<void(int)> onOpenNumber;
  std::function<void()> onUndo;

  // Selects the row alone. Without scroll the view stays where it is.
  void selectOnly(int row, bool scroll);
  // Selects exactly these rows (ascending), as far as the list reaches; no
  // scrolling. A focused row in the list gets the focus.
  void selectRows(const QList<int>& rows, int focused = -1);
  // The selected row indexes, ascending.
  QList<int> selectedRowIndexes() const;
  // The first selected row, or -1.
  int selectedRow() const;

  // Text a key may type into the search field: not empty, and free of
  // control and private-use characters (Backspace, Tab, Delete, the
  // function keys' codes).
  static bool typable(const QString& text);

 public slots:
  // The Edit menu's "Копировать" and "Копировать путь" while the list has
  // the focus: raise onCopyFile and onCopyPath.
  void copy();
  void copyPathAction();
  // The Edit menu's "Отменить" (Ctrl+Z) while the list has the focus:
  // raises onUndo.
  void undo();

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyboardSearch(const QString&) override {}
};
