#pragma once
// The search window's two small lists in the settings store, the saved
// searches and the recent queries, used by the window, the Search menu and
// the settings window alike.
//
// "savedSearches" is a data value holding UTF-8 JSON: an array of objects in
// saving order, each with "name" and "query" (strings) and, only when set,
// "volumeIndex", "kind" (a FileKind raw value), "sizeBucket" and
// "dateBucket". Reading accepts keys in any order, ignores other keys, and
// takes a missing or null optional key as not set; it is all or nothing: a
// value that is not data, text that is not JSON of this shape, or any one
// element without a string "name" and "query" or with a value of the wrong
// type reads as an empty list. "recentQueries" is an array of strings,
// newest first, at most 12; anything else reads as an empty list.
//
// Nothing is cached: every read goes to the store, so a change made by the
// settings window or an import shows at once. Main thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/Records.h"

namespace platform {
class Defaults;
}

// One saved search (the window's SearchWindowController::SavedSearch).
struct SavedSearch {
  std::string name;   // shown in the menu
  std::string query;  // the field text, trimmed
  std::optional<int> volumeIndex;
  std::optional<std::string> kind;  // as stored; may name no kind
  std::optional<int> sizeBucket;
  std::optional<int> dateBucket;

  // The sidebar choice it brings back: its volume, size and date choices,
  // the kind it names (none when it names no kind), never a folder.
  FilterState filterState() const;

  bool operator==(const SavedSearch&) const = default;
};

class QueryLists {
 public:
  static constexpr size_t maxRecent = 12;

  // The shared settings store unless another is given (tests).
  QueryLists();
  explicit QueryLists(platform::Defaults& store);

  std::vector<SavedSearch> savedSearches() const;
  // Stores the list; when it cannot be encoded (text that is not UTF-8)
  // nothing is stored.
  void setSavedSearches(const std::vector<SavedSearch>& list);
  std::vector<std::string> recentQueries() const;
  // Stores the first 12 entries; an empty list is stored as an empty array.
  void setRecentQueries(const std::vector<std::string>& list);

  // Saving the current search: the field text trimmed of spaces and tabs;
  // nothing happens and nothing comes back when that is empty. The name is
  // the text, or the text + " (2)", " (3)"... when a saved search already has
  // that name; the sidebar's volume, kind, size and date choices go with it
  // (its folder does not). Returns what was saved; the window shows
  // "Поиск сохранён: " + its name.
  std::optional<SavedSearch> saveSearch(std::string_view fieldText, const FilterState& sidebar);

  // The recorder's last step: the text moves to the front, other equal
  // entries (exact comparison) go, the list is cut to 12. The window calls it
  // 1.5 s after a search whose text worthRemembering accepts.
  void rememberQuery(const std::string& trimmedText);
  // A trimmed query text of at least two characters (grapheme clusters).
  static bool worthRemembering(std::string_view trimmedText);

  void clearRecent();         // stores an empty array
  void clearSavedSearches();  // stores an empty JSON array

  static std::optional<std::string> encode(const std::vector<SavedSearch>& list);
  static std::vector<SavedSearch> decode(std::string_view json);
  // The same, but nothing when the text is not a saved-search list (an
  // empty list is one).
  static std::optional<std::vector<SavedSearch>> tryDecode(std::string_view json);

 private:
  platform::Defaults& store_;
};
