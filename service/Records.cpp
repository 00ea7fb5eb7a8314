/*
 * Trims a result row's path as text to give its folder and lists the paths of rows. Each sort
 * mode's raw value and Russian title are read from one table indexed by the mode's enum value, so
 * the table must stay in the enum's order.
 */
#include "service/Records.h"

std::string ResultRow::folder() const {
  std::string_view p = path;
  // Trailing separators do not make a component: /a/b/ is the folder b.
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  // A path of separators only, such as //, reduces to the root.
  if (p == "/") return "/";
  const size_t slash = p.find_last_of('/');
  // No separator: a bare name has no folder.
  if (slash == std::string_view::npos) return "";
  p = p.substr(0, slash);
  // Doubled separators before the last component (/a//b) go with it.
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  // For /a nothing is left before the slash, so its folder is the root.
  if (p.empty()) return "/";
  return std::string(p);
}

std::vector<std::string> ResultRow::pathsOf(const std::vector<ResultRow>& rows) {
  std::vector<std::string> paths;
  paths.reserve(rows.size());
  for (const ResultRow& r : rows) paths.push_back(r.path);
  return paths;
}

namespace {
struct ModeInfo {
  std::string_view raw;
  std::string_view title;
};
// Entry k must describe the enum case numbered k.
constexpr ModeInfo kModes[6] = {
    {"relevance", "По релевантности"}, {"name", "По имени"},   {"path", "По папке"},
    {"size", "По размеру"},            {"modified", "По дате"}, {"kind", "По типу"},
};
}  // namespace

std::string_view SortMode::rawValue() const { return kModes[v_].raw; }
std::string_view SortMode::title() const { return kModes[v_].title; }

// The match is exact and case-sensitive, so "Name" gives nothing.
std::optional<SortMode> SortMode::fromRawValue(std::string_view raw) {
  for (SortMode m : allCases())
    if (m.rawValue() == raw) return m;
  return std::nullopt;
}

const std::array<SortMode, 6>& SortMode::allCases() {
  static const std::array<SortMode, 6> all = {relevance, name, path, size, modified, kind};
  return all;
}
