// The user's choice of folders on network volumes, kept in the settings store
// under one key: mount path to a list of folder paths.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "indexing/Exclusions.h"
#include "indexing/NetworkScan.h"
#include "platform/Defaults.h"

namespace Scanner {

namespace {

using RawMap = std::map<std::string, std::vector<std::string>>;

// A JSON object whose every value is an array of strings, else nothing.
std::optional<RawMap> strictMap(const nlohmann::json& j) {
  // Stricter than the dictionary reading in rawStored: one non-array value or one non-string
  // element rejects the whole map, not just that mount or that element.
  if (!j.is_object()) return std::nullopt;
  RawMap out;
  for (const auto& [key, value] : j.items()) {
    if (!value.is_array()) return std::nullopt;
    std::vector<std::string> list;
    for (const auto& e : value) {
      if (!e.is_string()) return std::nullopt;
      list.push_back(e.get<std::string>());
    }
    out[key] = std::move(list);
  }
  return out;
}

std::optional<RawMap> fromJsonText(std::string_view text) {
  // With exceptions turned off, bad text gives a discarded value instead of throwing, which the
  // next line turns into nullopt.
  auto j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return strictMap(j);
}

RawMap rawStored(const platform::Defaults& store) {
  // A stored dictionary takes precedence; the string forms are tried only when the key holds no
  // dictionary.
  if (auto dict = store.dictionary(networkIndexPathsKey)) {
    // Lists of strings as they are; mixed lists keep their strings; any
    // other value drops its mount.
    RawMap out;
    for (const auto& [key, value] : dict->items()) {
      if (!value.is_array()) continue;
      std::vector<std::string> list;
      for (const auto& e : value)
        if (e.is_string()) list.push_back(e.get<std::string>());
      out[key] = std::move(list);
    }
    return out;
  }
  if (auto text = store.string(networkIndexPathsKey)) {
    // JSON text, or JSON held as data (Base64 in the store).
    if (auto m = fromJsonText(*text)) return *m;
    // The Base64 reading is tried only after the text fails to parse as JSON directly.
    if (auto bytes = platform::base64Decode(*text)) {
      if (auto m = fromJsonText(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())))
        return *m;
    }
  }
  // Nothing readable under the key gives an empty map, the same as no selection at all.
  return {};
}

}  // namespace

bool isStrictlyBelow(std::string_view path, std::string_view folder) {
  // Under the root, any absolute path longer than "/" counts, so "/a" is below "/".
  if (folder == "/") return path.size() > 1 && path[0] == '/';
  // A slash must follow the folder, with at least one character after it: "/mnt/a/b" is below
  // "/mnt/a", but "/mnt/ab" and "/mnt/a/" are not.
  return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

std::vector<std::string> reducedSelection(const std::vector<std::string>& paths, const std::string& mount) {
  const std::string m = normalizedMountPath(mount);
  std::vector<std::string> list;
  for (const auto& given : paths) {
    const std::string p = normalizedMountPath(given);
    // The mount itself and paths outside it are dropped.
    if (p == m || !isStrictlyBelow(p, m)) continue;
    // A path already covered by a kept folder is skipped, and a new path evicts kept folders below
    // it. For example, ["/m/a/b", "/m/a"] ends as ["/m/a"], whichever comes first.
    const bool covered =
        std::any_of(list.begin(), list.end(), [&](const std::string& f) { return f == p || isStrictlyBelow(p, f); });
    if (covered) continue;
    std::erase_if(list, [&](const std::string& f) { return isStrictlyBelow(f, p); });
    list.push_back(p);
  }
  std::sort(list.begin(), list.end());
  return list;
}

std::string normalizedMountPath(std::string_view path) {
  while (path.size() >= 2 && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return "/";
  return std::string(path);
}

std::map<std::string, std::vector<std::string>> networkIndexPathsFromDefaults() {
  std::map<std::string, std::vector<std::string>> out;
  // Keys come in byte order; when two spell the same mount, the first keeps it.
  for (const auto& [key, list] : rawStored(defaults())) {
    std::vector<std::string> paths;
    for (const auto& p : list)
      if (!p.empty()) paths.push_back(normalizedMountPath(p));
    if (!paths.empty()) out.emplace(normalizedMountPath(key), std::move(paths));
  }
  return out;
}

std::optional<std::vector<std::string>> selectedPaths(const std::string& mount) {
  const std::string m = normalizedMountPath(mount);
  const auto all = networkIndexPathsFromDefaults();
  const auto it = all.find(m);
  if (it == all.end()) return std::nullopt;
  std::vector<std::string> kept;
  for (const auto& stored : it->second) {
    const std::string p = normalizedMountPath(stored);
    if (p != m && isStrictlyBelow(p, m)) kept.push_back(p);
  }
  // A mount with no path below it reads as nullopt, the same as an absent mount.
  if (kept.empty()) return std::nullopt;
  return kept;
}

void setSelectedPaths(const std::vector<std::string>& paths, const std::string& mount) {
  const std::string m = normalizedMountPath(mount);
  auto all = networkIndexPathsFromDefaults();
  // The old entry is erased first, so an empty or fully reduced selection removes the mount.
  all.erase(m);
  if (m != "/") {
    auto list = reducedSelection(paths, m);
    if (!list.empty()) all[m] = std::move(list);
  }
  // When no mount has a selection, the key is removed instead of storing an empty object.
  if (all.empty()) {
    defaults().remove(networkIndexPathsKey);
    return;
  }
  nlohmann::json j = nlohmann::json::object();
  for (const auto& [key, list] : all) j[key] = list;
  defaults().set(networkIndexPathsKey, std::move(j));
}

}  // namespace Scanner
