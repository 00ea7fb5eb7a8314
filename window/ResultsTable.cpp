#include "window/ResultsTable.h"

#include <QHeaderView>
#include <QKeyEvent>

#include <algorithm>

ResultsTable::ResultsTable(QWidget* parent) : QTableView(parent) {
  setEditTriggers(NoEditTriggers);
  setSelectionBehavior(SelectRows);
  setSelectionMode(ExtendedSelection);
  setTabKeyNavigation(false);
  setShowGrid(false);
  setWordWrap(false);
  setTextElideMode(Qt::ElideMiddle);
  verticalHeader()->hide();
}

void ResultsTable::selectOnly(int row, bool scroll) {
  if (!model() || row < 0 || row >= model()->rowCount()) return;
  const QModelIndex index = model()->index(row, 0);
  // Moving the current index scrolls to it when auto-scroll is on.
  const bool autoScroll = hasAutoScroll();
  if (!scroll) setAutoScroll(false);
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  if (!scroll) setAutoScroll(autoScroll);
  if (scroll) scrollTo(index);
}

QList<int> ResultsTable::selectedRowIndexes() const {
  QList<int> out;
  if (!selectionModel()) return out;
  for (const QModelIndex& i : selectionModel()->selectedRows()) out.push_back(i.row());
  std::sort(out.begin(), out.end());
  return out;
}

int ResultsTable::selectedRow() const {
  const QList<int> rows = selectedRowIndexes();
  return rows.isEmpty() ? -1 : rows.front();
}

void ResultsTable::keyPressEvent(QKeyEvent* event) {
  const auto mods = event->modifiers();
  const int key = event->key();
  auto call = [&](const std::function<void()>& f) {
    if (f) f();
    event->accept();
  };
  if (key >= Qt::Key_1 && key <= Qt::Key_9 && !(mods & Qt::KeypadModifier)) {
    if (onOpenNumber) onOpenNumber(key - Qt::Key_0);
    event->accept();
    return;
  }
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return call(mods & Qt::ControlModifier ? onReveal : onOpen);
    case Qt::Key_Space:
      return call(onSpace);
    case Qt::Key_Escape:
      return call(onClose);
    case Qt::Key_Up:
      if (selectedRow() < 1) return call(onBackToField);
      break;
    case Qt::Key_Down:
      break;
    default: {
      // Text free of control characters types through into the search
      // field, unless a command modifier is held (Shift only changes case).
      const QString text = event->text();
      const bool command = mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
      const bool printable = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.isPrint() && c.category() != QChar::Other_PrivateUse;
      });
      if (printable && !command) {
        if (onTypeThrough) onTypeThrough(text);
        event->accept();
        return;
      }
      break;
    }
  }
  QTableView::keyPressEvent(event);
}
