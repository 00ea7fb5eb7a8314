#include "window/ResultsTable.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <utility>
#include <vector>

#include "window/ResultCellDelegate.h"
#include "window/ResultsModel.h"

namespace {

// X key codes of the top-row keys 1 to 9 (evdev codes 2 to 10, plus 8).
constexpr quint32 kTopRowFirst = 10, kTopRowLast = 18;

enum class EditKey { none, file, path, undo };

// The Edit menu's keys that the list answers itself.
EditKey editKey(const QKeyEvent* e) {
  const auto mods = e->modifiers() & ~Qt::KeypadModifier;
  if (e->key() == Qt::Key_Z) return mods == Qt::ControlModifier ? EditKey::undo : EditKey::none;
  if (e->key() != Qt::Key_C) return EditKey::none;
  if (mods == Qt::ControlModifier) return EditKey::file;
  if (mods == (Qt::ControlModifier | Qt::AltModifier)) return EditKey::path;
  return EditKey::none;
}

}  // namespace

ResultsTable::ResultsTable(QWidget* parent) : QTableView(parent) {
  setEditTriggers(NoEditTriggers);
  setSelectionBehavior(SelectRows);
  setSelectionMode(ExtendedSelection);
  setTabKeyNavigation(false);
  setShowGrid(false);
  setWordWrap(false);
  setTextElideMode(Qt::ElideMiddle);
  setItemDelegate(new ResultCellDelegate(this));
  // Rows can be dragged out (as copies of their files); nothing drops in.
  setDragEnabled(true);
  setDragDropMode(DragOnly);
  setDefaultDropAction(Qt::CopyAction);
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

void ResultsTable::selectRows(const QList<int>& rows, int focused) {
  if (!model() || !selectionModel()) return;
  const int count = model()->rowCount(), last = model()->columnCount() - 1;
  if (focused >= 0 && focused < count) {
    // Moving the focus scrolls to it when auto-scroll is on.
    const bool autoScroll = hasAutoScroll();
    setAutoScroll(false);
    selectionModel()->setCurrentIndex(model()->index(focused, 0), QItemSelectionModel::NoUpdate);
    setAutoScroll(autoScroll);
  }
  // One range per run of neighbouring rows: a kept Ctrl+A stays one range.
  QItemSelection keep;
  for (qsizetype i = 0; i < rows.size();) {
    const int first = rows[i];
    int end = first;
    while (++i < rows.size() && rows[i] == end + 1) ++end;
    if (first < 0 || first >= count) continue;
    keep.select(model()->index(first, 0), model()->index(std::min(end, count - 1), last));
  }
  selectionModel()->select(keep, QItemSelectionModel::ClearAndSelect);
}

QList<int> ResultsTable::selectedRowIndexes() const {
  QList<int> out;
  if (!selectionModel()) return out;
  // Range by range, not selectedRows(): that tests every row of every range
  // against the whole selection, quadratic in the number of ranges, which a
  // long Ctrl+click selection makes large. The ranges are ordered by their
  // first row and overlaps skipped, so each row comes once, ascending, in
  // time linear in the rows. Rows are whole: the selection is by rows.
  std::vector<std::pair<int, int>> spans;
  for (const QItemSelectionRange& range : selectionModel()->selection())
    if (range.isValid()) spans.emplace_back(range.top(), range.bottom());
  std::sort(spans.begin(), spans.end());
  int next = 0;  // the first row not yet given
  for (const auto& [top, bottom] : spans) {
    for (int r = std::max(top, next); r <= bottom; ++r) out.push_back(r);
    next = std::max(next, bottom + 1);
  }
  return out;
}

int ResultsTable::selectedRow() const {
  const QList<int> rows = selectedRowIndexes();
  return rows.isEmpty() ? -1 : rows.front();
}

bool ResultsTable::typable(const QString& text) {
  if (text.isEmpty()) return false;
  for (const char32_t c : text.toUcs4()) {
    const auto category = QChar::category(c);
    if (category == QChar::Other_Control || category == QChar::Other_PrivateUse ||
        category == QChar::Other_Surrogate)
      return false;
  }
  return true;
}

void ResultsTable::copy() {
  if (onCopyFile) onCopyFile();
}

void ResultsTable::copyPathAction() {
  if (onCopyPath) onCopyPath();
}

void ResultsTable::undo() {
  if (onUndo) onUndo();
}

bool ResultsTable::event(QEvent* event) {
  // The model's secondary texts take their colours from the list's palette.
  if (event->type() == QEvent::PaletteChange)
    if (auto* rows = qobject_cast<ResultsModel*>(model())) rows->setTextPalette(palette());
  // The two copy keys and undo belong to the list while it has the focus,
  // ahead of any window or menu shortcut on the same keys.
  if (event->type() == QEvent::ShortcutOverride && editKey(static_cast<QKeyEvent*>(event)) != EditKey::none) {
    event->accept();
    return true;
  }
  return QTableView::event(event);
}

void ResultsTable::keyPressEvent(QKeyEvent* event) {
  const auto mods = event->modifiers();
  const int key = event->key();
  auto call = [&](const std::function<void()>& f) {
    if (f) f();
    event->accept();
  };
  auto openNumber = [&](int n) {
    if (onOpenNumber) onOpenNumber(n);
    event->accept();
  };

  switch (editKey(event)) {
    case EditKey::file: return copy();
    case EditKey::path: return copyPathAction();
    case EditKey::undo: return undo();
    case EditKey::none: break;
  }

  // The digits 1 to 9 of the main keyboard open that row, whatever the
  // modifiers. A top-row key that types no digit still counts by its place:
  // with Shift (Shift+1 types "!" on many layouts) as the digit under it,
  // otherwise (a layout whose top row types letters) as 0, which opens
  // nothing. Keypad digits type through.
  if (!(mods & Qt::KeypadModifier)) {
    if (key >= Qt::Key_1 && key <= Qt::Key_9) return openNumber(key - Qt::Key_0);
    const quint32 code = event->nativeScanCode();
    if (code >= kTopRowFirst && code <= kTopRowLast)
      return openNumber(mods & Qt::ShiftModifier ? static_cast<int>(code - kTopRowFirst) + 1 : 0);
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
      // Text types through into the search field unless a command modifier
      // is held (Shift only changes case; AltGr is no command).
      const bool command = mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
      if (!command && typable(event->text())) {
        if (onTypeThrough) onTypeThrough(event->text());
        event->accept();
        return;
      }
      break;
    }
  }
  QTableView::keyPressEvent(event);
}

void ResultsTable::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::RightButton) {
    QTableView::mousePressEvent(event);
    return;
  }
  // A right press picks the row under it for the context menu unless that
  // row is already part of the selection; on empty space it changes
  // nothing.
  const int row = rowAt(static_cast<int>(event->position().y()));
  if (row >= 0 && model() && !selectionModel()->isSelected(model()->index(row, 0))) selectOnly(row, false);
  event->accept();
}

void ResultsTable::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    event->accept();
    return;
  }
  QTableView::mouseReleaseEvent(event);
}

void ResultsTable::mouseDoubleClickEvent(QMouseEvent* event) {
  // Only a double click of the main button opens; any other is a press.
  if (event->button() != Qt::LeftButton) {
    mousePressEvent(event);
    return;
  }
  QTableView::mouseDoubleClickEvent(event);
}
