#pragma once
// The filter sidebar: narrows the search by place, kind, size and date, and
// owns the window's current FilterState. Four sections of rows, each row
// with its count from the facets of the last answer, under a reset row that
// clears every choice. A click on a row changes the state, rebuilds and
// calls onFilterChange; setState() and update() never call it, with one
// exception: when an update's volume list moved the chosen volume to
// another position (a disk plugged in or removed), the choice follows its
// mount, or is dropped when the mount is gone, and the window is told once.
// A chosen folder that no home-folder row stands for (one given from
// outside, or typed as a path) gets a selected row of its own at the end of
// the locations, "Папка «name»"; a click on it clears it.
//
// Everything is placed by hand, in pixels; every rebuild throws the row
// views away and makes new ones, so the views always match items().
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "index/FacetCounts.h"
#include "index/FileIndex.h"
#include "service/Records.h"

class FlippedView;
class QScrollArea;
class SidebarResetRow;

class SidebarView final : public QWidget {
  Q_OBJECT

 public:
  // One line of the list: a section header or a clickable row.
  struct Item {
    enum class Type { header, row };
    Type type = Type::row;
    QString title;
    int64_t count = 0;
    bool selected = false;
    int indent = 0;
    std::function<void()> action;
    // Shown when the pointer rests on the row (the full path of a folder).
    QString toolTip;
    bool isHeader() const { return type == Type::header; }
  };

  // A folder of the home folder offered under a volume.
  struct Folder {
    std::string name;  // the candidate name, as shown
    std::string path;  // home + "/" + name, links not resolved
    bool operator==(const Folder&) const = default;
  };

  static constexpr int rowHeight = 24;
  static constexpr int headerHeight = 16;
  static constexpr int headerGap = 6;
  static constexpr int sectionGap = 14;
  static constexpr int leftInset = 6;
  static constexpr int rightInset = 8;
  static constexpr int rowTextInset = 2;
  static constexpr int topPadding = 8;
  static constexpr int bottomPadding = 12;
  static constexpr int headerZoneHeight = 24;
  static constexpr int headerZoneGap = 6;

  explicit SidebarView(QWidget* parent = nullptr);
  ~SidebarView() override;

  std::function<void(const FilterState&)> onFilterChange;
  // Whether a network scan of the mount runs now (unset: none runs); the
  // search window answers from its index service.
  std::function<bool(const std::string& mount)> isNetworkScanRunning;

  const FilterState& state() const { return state_; }
  const FacetCounts& facets() const { return facets_; }
  const std::vector<Volume>& volumes() const { return volumes_; }

  // Stores the state and rebuilds; no callback.
  void setState(const FilterState& state);
  // Stores the three values and rebuilds; no callback unless the chosen
  // volume moved (see above).
  using QWidget::update;
  void update(std::vector<Volume> volumes, FacetCounts facets, FilterState state);

  // Clears every choice, rebuilds and calls onFilterChange.
  void resetFilters();
  // The same kind again clears it; another kind replaces it. Rebuilds and
  // calls onFilterChange.
  void setKind(std::optional<FileKind> kind);

  // facets.total when above 0, else the sum of the kind counts.
  int64_t total() const;
  // The count of a "Любой" row: the rows clearing its one choice gives (the
  // facets' anyKind, anySize or anyDate) while the choice is set, else
  // total().
  int64_t anyCount(bool chosen, int64_t any) const;

  // The home folders offered under a volume, from a fixed list of candidate
  // names in order, each once by where its links lead; candidates that do
  // not exist, dangle, loop or cannot be read are left out. The candidates
  // are looked at through the bounded probe: a home folder on a share that
  // does not answer offers none.
  static std::vector<Folder> userFolders();
  // The home folders a rebuild lists: the first time (or for another home
  // folder) looked at now, within the probe's bound; after that as last
  // looked at, while a look off the main thread (at most one a second)
  // refreshes them and rebuilds the sidebar when they changed. A rebuild,
  // which follows every answer, never waits for the disk.
  std::vector<Folder> shownUserFolders();

  const std::vector<Item>& items() const { return items_; }
  // Runs the action of the first row with this title, as a click would;
  // false when there is none.
  bool clickRow(const QString& title);
  // The views made from items(), in the same order.
  const std::vector<QWidget*>& rowViews() const { return rowViews_; }
  SidebarResetRow* resetRow() const { return resetRow_; }
  QScrollArea* scrollArea() const { return scroll_; }
  FlippedView* document() const { return document_; }
  // The space kept free at the top.
  int topZone() const;

  // Places every child view now.
  void layoutNow();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  void change(const FilterState& next);
  void noteChosenVolume();
  bool followChosenVolume();
  void layoutDocument();
  // The colours taken from the palette: the section headers and the scroll
  // bar's handle.
  void applyColors();

  FilterState state_;
  FacetCounts facets_;
  std::vector<Volume> volumes_;
  std::vector<Item> items_;
  std::vector<QWidget*> rowViews_;
  QScrollArea* scroll_ = nullptr;
  FlippedView* document_ = nullptr;
  SidebarResetRow* resetRow_ = nullptr;
  // The mount at the chosen volume position when the choice was made or
  // set, so that a reordered volume list cannot silently swap it.
  std::optional<int> chosenPosition_;
  std::optional<std::string> chosenMount_;
  // True while a row's action runs: the row being clicked must outlive the
  // rebuild its action causes.
  bool clicking_ = false;
  bool layingOut_ = false;
  bool layoutAgain_ = false;
};
