#pragma once
// The plain values in which the search window and the index service talk
// about a search: the sidebar's choice, the chosen order and one result row.
// All are copied when passed, so a request or an answer never changes under
// its receiver.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/FileKind.h"

// One found file or folder.
struct ResultRow {
  int32_t idx = -1;  // entry index; -1 for a row not taken from the index
  std::string name;
  std::string path;  // raw bytes, as the index rebuilds them
  int64_t size = 0;
  std::optional<int64_t> modified;  // seconds since 1970; absent when unknown
  bool isDir = false;
  FileKind kind = FileKind::other;
  bool isOffline = false;  // on a volume kept in the index but not mounted now
  std::string volumeName;

  // The path without its last component: /a/b/c.txt gives /a/b, /a/b/ gives
  // /a, /a and / give /, a bare name gives "".
  std::string folder() const;
  // The paths of the rows, in their order.
  static std::vector<std::string> pathsOf(const std::vector<ResultRow>& rows);

  bool operator==(const ResultRow&) const = default;
};

// The order of a result list. The direction of each order is fixed by the
// search itself.
class SortMode {
 public:
  enum Value : uint8_t { relevance, name, path, size, modified, kind };

  constexpr SortMode(Value v) : v_(v) {}  // NOLINT: a mode is its case
  constexpr Value value() const { return v_; }
  constexpr bool operator==(const SortMode&) const = default;

  std::string_view rawValue() const;
  std::string_view title() const;  // Russian, as the windows show it

  // The mode whose raw value equals the text exactly, else nothing.
  static std::optional<SortMode> fromRawValue(std::string_view raw);
  static const std::array<SortMode, 6>& allCases();

 private:
  Value v_;
};

template <>
struct std::hash<SortMode> {
  size_t operator()(SortMode m) const noexcept { return std::hash<int>()(m.value()); }
};

// The filter sidebar's choice that travels with a search request. An absent
// field restricts nothing.
struct FilterState {
  std::optional<int> volumeIndex;  // position in the published volume list
  std::optional<std::string> pathPrefix;  // wins over volumeIndex when both are set
  std::optional<FileKind> kind;
  std::optional<int> sizeBucket;  // 0 to 3 in use
  std::optional<int> dateBucket;  // 0 to 5 in use

  bool isActive() const {
    return volumeIndex || pathPrefix || kind || sizeBucket || dateBucket;
  }
  void reset() { *this = FilterState{}; }

  bool operator==(const FilterState&) const = default;
};
