// The search window's side of the preview: it toggles the panel and is its
// data source, serving the selected rows as they are each time the panel
// asks.
#include "window/PreviewPanel.h"
#include "window/ResultsTable.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"

void SearchWindowController::togglePreview() {
  if (!window_ || selectedRows().empty()) return;
  PreviewPanel& panel = PreviewPanel::shared(window_);
  if (panel.isVisible()) {
    panel.close();
    return;
  }
  QPointer<SearchWindowController> self(this);
  panel.setDataSource(this, {[self] { return self ? self->numberOfPreviewItems() : 0; },
                             [self](int i) { return self ? self->previewItem(i) : std::nullopt; }});
  panel.onClosed = [self] {
    if (!self || !self->window_ || !self->window_->isVisible()) return;
    self->window_->activateWindow();
    self->window_->table->setFocus(Qt::OtherFocusReason);
  };
  panel.setCurrentIndex(0);
  panel.present();
}

void SearchWindowController::togglePreviewAction() { togglePreview(); }

int SearchWindowController::numberOfPreviewItems() const {
  return std::max(1, static_cast<int>(selectedRows().size()));
}

std::optional<ResultRow> SearchWindowController::previewItem(int index) const {
  const std::vector<ResultRow> selected = selectedRows();
  if (index < 0 || static_cast<size_t>(index) >= selected.size()) return std::nullopt;
  return selected[static_cast<size_t>(index)];
}
