#pragma once
// The two layouts of the search window: docked (the filter sidebar beside
// the main column) and compact (the sidebar gone, a filter bar under the
// field, the sidebar coming in as a drawer over a dimming scrim). The layout
// follows the window's width unless the user forced one from the menu; the
// forced choice lasts across starts until the user resizes the window.
#include <functional>
#include <optional>

class SearchWindowController;

class CompactLayout {
 public:
  // Reads the forced layout the settings store remembers.
  explicit CompactLayout(SearchWindowController& window);
  CompactLayout(const CompactLayout&) = delete;
  CompactLayout& operator=(const CompactLayout&) = delete;

  // Below 900 pixels, or when the user forced it, the sidebar leaves and
  // the filter bar sums up the choice.
  void apply();
  bool compact() const { return compact_; }
  // Forces the layout opposite to the one shown, and searches again.
  void toggle();
  std::optional<bool> forced() const { return forced_; }
  // The window's size changed; only the user's own resize forgets the
  // forced layout.
  void windowResized(bool byUser);
  // Runs a resize of the program's own (the start-up size): no choice of
  // the user's.
  void resizeByProgram(const std::function<void()>& resize);

  void openDrawer();
  void closeDrawer();
  void toggleDrawer();
  bool drawerOpen() const { return drawerOpen_; }
  void updateFilterBar();
  void resetFiltersFromBar();

  // The docked sidebar's width: VNT_SIDEBAR when it lies in 160...320,
  // else 212.
  static int sidebarNormalWidth();
  // One line about the layout on standard error, when VNT_LAYOUT_LOG is
  // set.
  void debugLog() const;

 private:
  SearchWindowController& c_;
  std::optional<bool> forced_;
  bool compact_ = false;
  bool drawerOpen_ = false;
  bool programmaticResize_ = false;
};
