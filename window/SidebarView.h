#pragma once
// The filter sidebar: narrows the search by place, kind, size and date, and
// owns the window's current FilterState. A click on a row changes the state
// and calls onFilterChange; setState() and update() never call it.
//
// Simple rows for now, painted by one view: a header per section, one row
// per choice with its count from the last answer, and a reset row while a
// choice is made. Rebuilding after every answer only recomputes the list.
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "index/FacetCounts.h"
#include "index/FileIndex.h"
#include "service/Records.h"

class QScrollArea;

class SidebarView final : public QWidget {
  Q_OBJECT

 public:
  // One line of the list: a section header or a clickable row.
  struct Item {
    bool header = false;
    QString title;
    std::optional<int64_t> count;
    bool selected = false;
    int indent = 0;
    std::function<void()> action;
  };

  explicit SidebarView(QWidget* parent = nullptr);

  std::function<void(const FilterState&)> onFilterChange;

  const FilterState& state() const { return state_; }
  // Stores the state and rebuilds; no callback.
  void setState(const FilterState& state);
  // Stores the three values and rebuilds; no callback.
  using QWidget::update;
  void update(std::vector<Volume> volumes, FacetCounts facets, FilterState state);

  // Clears every choice, rebuilds and calls onFilterChange.
  void resetFilters();
  // The same kind again clears it; another kind replaces it. Rebuilds and
  // calls onFilterChange.
  void setKind(std::optional<FileKind> kind);

  // facets.total when above 0, else the sum of the kind counts.
  int64_t total() const;

  const std::vector<Item>& items() const { return items_; }
  // Runs the action of the first row with this title, as a click would.
  bool clickRow(const QString& title);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  class Document;
  void rebuild();
  void change(const FilterState& next);

  FilterState state_;
  FacetCounts facets_;
  std::vector<Volume> volumes_;
  std::vector<Item> items_;
  QScrollArea* scroll_ = nullptr;
  Document* document_ = nullptr;
};
