#pragma once
// The results list. It keeps no data of its own: keys pressed while it has
// the focus become callbacks that the window sets (open, reveal, preview,
// close, open the n-th row, back to the search field, type into the field).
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

  // Selects the row alone. Without scroll the view stays where it is.
  void selectOnly(int row, bool scroll);
  // The selected row indexes, ascending.
  QList<int> selectedRowIndexes() const;
  // The first selected row, or -1.
  int selectedRow() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};
