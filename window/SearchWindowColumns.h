#pragma once
// The result columns: which ones show (the user's choice and the room the
// window has), the automatic fit that keeps the widths the user dragged,
// remembering those widths across starts, the text size, and the order a
// click on a header asks of the search.
//
// A width the user dragged is "manual": the fit leaves it as it is and
// shares out the rest of the room. A drag is told from a relayout by the
// list keeping its width while a mouse button is down; the dragged widths
// reach the settings store when the button comes up.
#include <map>
#include <set>
#include <string>

#include "service/Records.h"

class SearchWindowController;

class ColumnLayout {
 public:
  explicit ColumnLayout(SearchWindowController& window);
  ColumnLayout(const ColumnLayout&) = delete;
  ColumnLayout& operator=(const ColumnLayout&) = delete;

  // Sets up the header of the window's table: the first widths, sorting by
  // a click, and watching drags and the list's width.
  void attach();
  // The widths the user dragged in an earlier run, from the settings store.
  void restoreWidths();

  // Shows and hides columns after the user's choice and the room, on the
  // next turn of the event loop (the layout has settled by then).
  void applyVisibility();
  void updateAdaptive();
  // Shares the list's width out among the columns shown.
  void autofit();
  // Forgets the widths the user dragged and fits again.
  void resetWidths();
  // Row height and the secondary columns' text size for the chosen size.
  void applyAppearance();
  // Puts the order an answer came in on the header; no request of the
  // user's.
  void showSortMode(SortMode mode);

  const std::set<std::string>& manualColumns() const { return manualColumns_; }
  const std::map<std::string, double>& manualWidths() const { return manualWidths_; }
  int fontSize() const { return fontSize_; }

 private:
  void headerSortChanged(int section);
  // The list's visible width changed (a vertical scroll bar came or went):
  // fit again once it has settled.
  void viewportResized();
  void columnResized();
  void rememberWidths();
  void storeManualWidths();
  double width(int column) const;

  SearchWindowController& c_;
  bool updatingSort_ = false;
  int fontSize_ = 13;
  std::set<std::string> manualColumns_;
  std::map<std::string, double> manualWidths_;
  // Set while the program itself resizes, hides or shows columns: none of
  // that is the user's drag.
  bool adjusting_ = false;
  // Every column's width as of the last fit or drag, and the list's width
  // then; a drag is told from a relayout by the list keeping its width.
  std::map<std::string, double> lastWidths_;
  double lastTableWidth_ = 0;
  // The width each column has, hidden ones included (the header reports a
  // hidden column as 0 wide).
  std::map<std::string, double> widths_;
  // A drag changed manual widths that the settings store does not hold yet
  // (they are written when the button is released).
  bool manualWidthsPending_ = false;
  bool refitQueued_ = false;
};
