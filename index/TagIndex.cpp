#include "index/TagIndex.h"

#include <plist/plist.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <charconv>
#include <memory>
#include <optional>
#include <string_view>

#include "index/FileIndex.h"
#include "platform/Diary.h"
#include "platform/FileOps.h"
#include "platform/Text.h"

namespace {

struct PlistDeleter {
  void operator()(void* p) const {
    if (p) plist_free(static_cast<plist_t>(p));
  }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// The line-feed pieces of one tag string, empty pieces kept.
std::vector<std::string_view> pieces(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  for (;;) {
    const size_t j = s.find('\n', i);
    if (j == std::string_view::npos) {
      out.push_back(s.substr(i));
      return out;
    }
    out.push_back(s.substr(i, j - i));
    i = j + 1;
  }
}

// A decimal integer: an optional sign, then digits only.
std::optional<long long> decimal(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  long long v = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return negative ? -v : v;
}

// The colour number of a tag string: its second piece, when it reads.
std::optional<long long> colorOf(std::string_view tag) {
  const auto p = pieces(tag);
  if (p.size() < 2 || p[1].empty()) return std::nullopt;
  return decimal(p[1]);
}

enum class ReadState { ok, absent, unreadable };

// Reads the attribute's strings. absent: the file has no attribute, its file
// system keeps no user attributes, or the file is not there; unreadable: any
// other read error, or content that is not an array of strings.
ReadState readRaw(const std::string& path, std::vector<std::string>& out) {
  out.clear();
  const ssize_t size = getxattr(path.c_str(), TagIndex::attributeName, nullptr, 0);
  if (size <= 0) {
    const int e = errno;
    // A missing file has nothing to lose either: a later write fails on its own.
    if (size == 0 || e == ENODATA || e == ENOTSUP || e == EPERM || e == ENOENT || e == ENOTDIR)
      return ReadState::absent;
    return ReadState::unreadable;
  }
  std::vector<char> buf(static_cast<size_t>(size), 0);
  const ssize_t got = getxattr(path.c_str(), TagIndex::attributeName, buf.data(), buf.size());
  if (got <= 0) {
    const int e = errno;
    if (got == 0 || e == ENODATA) return ReadState::absent;
    return ReadState::unreadable;
  }
  if (static_cast<uint64_t>(got) > UINT32_MAX) return ReadState::unreadable;
  plist_t root = nullptr;
  plist_from_memory(buf.data(), static_cast<uint32_t>(got), &root);
  PlistPtr holder(root);
  if (!root || plist_get_node_type(root) != PLIST_ARRAY) return ReadState::unreadable;
  const uint32_t n = plist_array_get_size(root);
  for (uint32_t k = 0; k < n; ++k) {
    plist_t item = plist_array_get_item(root, k);
    if (!item || plist_get_node_type(item) != PLIST_STRING) {
      out.clear();
      return ReadState::unreadable;
    }
    char* s = nullptr;
    plist_get_string_val(item, &s);
    out.emplace_back(s ? s : "");
    std::free(s);
  }
  return ReadState::ok;
}

}  // namespace

TagIndex& TagIndex::shared() {
  static TagIndex* instance = new TagIndex();  // lives for the whole process
  return *instance;
}

const std::map<std::string, int, std::less<>>& TagIndex::colorNames() {
  static const std::map<std::string, int, std::less<>> names = {
      {"gray", 1},        {"grey", 1},           {"серый", 1},     {"green", 2},     {"зелёный", 2},
      {"зеленый", 2},     {"purple", 3},         {"фиолетовый", 3}, {"сиреневый", 3}, {"blue", 4},
      {"синий", 4},       {"голубой", 4},        {"yellow", 5},     {"жёлтый", 5},    {"желтый", 5},
      {"red", 6},         {"красный", 6},        {"orange", 7},     {"оранжевый", 7}};
  return names;
}

const std::map<int, std::string>& TagIndex::colorIndexNames() {
  static const std::map<int, std::string> names = {{1, "gray"},   {2, "green"}, {3, "purple"}, {4, "blue"},
                                                   {5, "yellow"}, {6, "red"},   {7, "orange"}};
  return names;
}

std::string TagIndex::colorTitle(int color) {
  switch (color) {
    case 1: return "Серый";
    case 2: return "Зелёный";
    case 3: return "Фиолетовый";
    case 4: return "Синий";
    case 5: return "Жёлтый";
    case 6: return "Красный";
    case 7: return "Оранжевый";
    default: return "Без метки";
  }
}

std::vector<std::string> TagIndex::rawTagStrings(const std::string& path) {
  std::vector<std::string> raw;
  if (readRaw(path, raw) != ReadState::ok) raw.clear();
  return raw;
}

std::set<std::string> TagIndex::readTags(const std::string& path) {
  std::set<std::string> set;
  for (const auto& tag : rawTagStrings(path)) {
    const auto p = pieces(tag);
    if (!p[0].empty()) set.insert(platform::lowercaseFull(p[0]));
    if (p.size() >= 2 && !p[1].empty()) {
      if (const auto c = decimal(p[1]); c && *c >= 1 && *c <= 7)
        set.insert(colorIndexNames().at(static_cast<int>(*c)));
    }
  }
  return set;
}

bool TagIndex::applyColor(int color, const std::string& path, bool add) {
  // Whatever happens, a search must read the file's tags afresh.
  struct Forget {
    const std::string& path;
    ~Forget() { shared().forget(path); }
  } forget{path};
  std::vector<std::string> raw;
  // Tags that exist but cannot be understood are never replaced or removed:
  // writing back only what was understood would lose the user's tags.
  const ReadState state = readRaw(path, raw);
  if (state == ReadState::unreadable) return false;
  if (add) {
    for (const auto& tag : raw)
      if (colorOf(tag) == color) return true;
    raw.push_back(colorTitle(color) + "\n" + std::to_string(color));
  } else {
    std::erase_if(raw, [&](const std::string& tag) { return colorOf(tag) == color; });
    if (raw.empty()) {
      if (removexattr(path.c_str(), attributeName) == 0) return true;
      // Nothing was there to remove: not there, or a file system (or file)
      // that keeps no user attributes at all.
      const int e = errno;
      return e == ENODATA || (state == ReadState::absent && (e == ENOTSUP || e == EOPNOTSUPP || e == EPERM));
    }
  }
  PlistPtr array(plist_new_array());
  if (!array) return false;
  for (const auto& tag : raw) plist_array_append_item(static_cast<plist_t>(array.get()), plist_new_string(tag.c_str()));
  char* bin = nullptr;
  uint32_t len = 0;
  plist_to_bin(static_cast<plist_t>(array.get()), &bin, &len);
  if (!bin) return false;
  const int rc = setxattr(path.c_str(), attributeName, bin, len, 0);
  const int err = errno;
  plist_to_bin_free(bin);
  if (rc == 0) return true;
  // The system's reason, not the bare -1 every failure returns.
  Diary::log("метка не записалась: " + platform::reasonText(err));
  return false;
}

std::set<std::string> TagIndex::tags(int32_t entry) {
  std::lock_guard lk(lock_);
  const auto it = tagsByEntry_.find(entry);
  return it == tagsByEntry_.end() ? std::set<std::string>{} : it->second;
}

std::set<std::string> TagIndex::ensureTags(int32_t entry, const FileIndex& index) {
  {
    std::lock_guard lk(lock_);
    if (checked_.contains(entry)) {
      const auto it = tagsByEntry_.find(entry);
      return it == tagsByEntry_.end() ? std::set<std::string>{} : it->second;
    }
  }
  // The file is read without the lock: a slow file system holds up no one.
  std::string path = index.path(entry);
  std::set<std::string> set = readTags(path);
  std::lock_guard lk(lock_);
  checked_.insert(entry);
  auto& entries = entriesByPath_[std::move(path)];
  if (std::find(entries.begin(), entries.end(), entry) == entries.end()) entries.push_back(entry);
  if (set.empty()) {
    tagsByEntry_.erase(entry);
  } else {
    tagsByEntry_[entry] = set;
  }
  return set;
}

bool TagIndex::matches(int32_t entry, const std::set<std::string>& wanted, const FileIndex* index) {
  std::set<std::string> have = tags(entry);
  if (have.empty() && index) have = ensureTags(entry, *index);
  if (wanted.contains("*") || wanted.contains("any")) return !have.empty();
  if (have.empty()) return false;
  for (const auto& w : wanted) {
    if (have.contains(w)) return true;
    if (const auto it = colorNames().find(w); it != colorNames().end()) {
      if (have.contains(colorIndexNames().at(it->second))) return true;
    }
  }
  return false;
}

void TagIndex::forget(const std::string& path) {
  std::lock_guard lk(lock_);
  const auto it = entriesByPath_.find(path);
  if (it == entriesByPath_.end()) return;
  for (int32_t entry : it->second) {
    checked_.erase(entry);
    tagsByEntry_.erase(entry);
  }
  entriesByPath_.erase(it);
}

void TagIndex::reset() {
  std::lock_guard lk(lock_);
  tagsByEntry_.clear();
  checked_.clear();
  entriesByPath_.clear();
}
