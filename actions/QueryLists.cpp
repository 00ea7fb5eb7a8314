/*
 * Keeps the saved searches and recent queries in a platform::Defaults store. Each getter reads the
 * store afresh, and each setter writes the whole list. Saved searches go through encode and
 * tryDecode as JSON text held in a data value, while recent queries are stored directly as a
 * string array. saveSearch and rememberQuery read the current list, change it and store it back,
 * so they see what another writer stored just before.
 */
#include "actions/QueryLists.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "index/Graphemes.h"
#include "platform/Defaults.h"
#include "platform/Text.h"

namespace {

const std::string kSavedKey = "savedSearches";
const std::string kRecentKey = "recentQueries";

// Thrown by the member readers to abandon the whole list at the first bad element. Only tryDecode
// catches it.
struct WrongShape {};

// An optional integer member: missing or null is not set; an integral
// number that fits is the value; anything else spoils the whole list.
std::optional<int> optionalInt(const nlohmann::json& obj, const char* key) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  // is_number is true for integer, unsigned and floating values alike. A string such as "3" spoils
  // the list.
  if (!it->is_number()) throw WrongShape{};
  // Exact for every integer an int can hold; larger ones fail the range test.
  const double v = it->get<double>();
  // 3.0 reads as 3. 2.5 fails the truncation test, and 3e10 fails the int range test.
  if (v != std::trunc(v) || v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min())
    throw WrongShape{};
  return static_cast<int>(v);
}

std::string requiredString(const nlohmann::json& obj, const char* key) {
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) throw WrongShape{};
  return it->get<std::string>();
}

}  // namespace

FilterState SavedSearch::filterState() const {
  FilterState s;
  s.volumeIndex = volumeIndex;
  if (kind) s.kind = FileKind::fromRawValue(*kind);
  s.sizeBucket = sizeBucket;
  s.dateBucket = dateBucket;
  return s;
}

QueryLists::QueryLists() : store_(platform::Defaults::shared()) {}
QueryLists::QueryLists(platform::Defaults& store) : store_(store) {}

std::optional<std::string> QueryLists::encode(const std::vector<SavedSearch>& list) {
  // ordered_json keeps the keys in insertion order, so each object is written as name, query, then
  // the optional keys that are set.
  nlohmann::ordered_json arr = nlohmann::ordered_json::array();
  for (const auto& s : list) {
    nlohmann::ordered_json o;
    o["name"] = s.name;
    o["query"] = s.query;
    if (s.volumeIndex) o["volumeIndex"] = *s.volumeIndex;
    if (s.kind) o["kind"] = *s.kind;
    if (s.sizeBucket) o["sizeBucket"] = *s.sizeBucket;
    if (s.dateBucket) o["dateBucket"] = *s.dateBucket;
    arr.push_back(std::move(o));
  }
  try {
    // dump throws on a string that is not valid UTF-8 under the library's default handling.
    return arr.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // text that is not UTF-8
  }
}

std::optional<std::vector<SavedSearch>> QueryLists::tryDecode(std::string_view json) {
  // With exceptions turned off, parse returns a discarded value instead of throwing on bad text.
  const auto doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) return std::nullopt;
  std::vector<SavedSearch> out;
  out.reserve(doc.size());
  try {
    for (const auto& o : doc) {
      if (!o.is_object()) return std::nullopt;
      SavedSearch s;
      s.name = requiredString(o, "name");
      s.query = requiredString(o, "query");
      s.volumeIndex = optionalInt(o, "volumeIndex");
      // kind is read here rather than through a helper because it is a string. A non-string value
      // rejects the list directly.
      if (const auto it = o.find("kind"); it != o.end() && !it->is_null()) {
        if (!it->is_string()) return std::nullopt;
        s.kind = it->get<std::string>();
      }
      s.sizeBucket = optionalInt(o, "sizeBucket");
      s.dateBucket = optionalInt(o, "dateBucket");
      out.push_back(std::move(s));
    }
  } catch (const WrongShape&) {
    return std::nullopt;
  }
  return out;
}

std::vector<SavedSearch> QueryLists::decode(std::string_view json) {
  return tryDecode(json).value_or(std::vector<SavedSearch>{});
}

std::vector<SavedSearch> QueryLists::savedSearches() const {
  const auto bytes = store_.data(kSavedKey);
  if (!bytes) return {};
  return decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

void QueryLists::setSavedSearches(const std::vector<SavedSearch>& list) {
  const auto json = encode(list);
  // When encoding fails, whatever list was stored before stays in the store.
  if (!json) return;
  store_.setData(kSavedKey, std::vector<uint8_t>(json->begin(), json->end()));
}

std::vector<std::string> QueryLists::recentQueries() const {
  const auto arr = store_.array(kRecentKey);
  if (!arr) return {};
  std::vector<std::string> out;
  for (const auto& v : *arr) {
    // A single non-string element empties the whole result, matching the all-or-nothing rule for
    // saved searches.
    if (!v.is_string()) return {};
    out.push_back(v.get<std::string>());
  }
  return out;
}

void QueryLists::setRecentQueries(const std::vector<std::string>& list) {
  // The list is newest first, so keeping its first 12 drops the oldest entries.
  const size_t n = std::min(list.size(), maxRecent);
  store_.set(kRecentKey, nlohmann::json(std::vector<std::string>(list.begin(), list.begin() + n)));
}

std::optional<SavedSearch> QueryLists::saveSearch(std::string_view fieldText, const FilterState& sidebar) {
  const std::string text(platform::trimSpacesAndTabs(fieldText));
  if (text.empty()) return std::nullopt;
  // Each candidate name reads and decodes the stored list again, comparing names byte for byte.
  // With "notes" and "notes (2)" both taken, the name becomes "notes (3)".
  const auto taken = [this](const std::string& name) {
    for (const auto& s : savedSearches())
      if (s.name == name) return true;
    return false;
  };
  std::string name = text;
  for (int n = 2; taken(name); ++n) name = text + " (" + std::to_string(n) + ")";
  SavedSearch s;
  s.name = name;
  s.query = text;
  s.volumeIndex = sidebar.volumeIndex;
  if (sidebar.kind) s.kind = std::string(sidebar.kind->rawValue());
  s.sizeBucket = sidebar.sizeBucket;
  s.dateBucket = sidebar.dateBucket;
  // The list is read once more here, after the name has been settled, and the new search is
  // appended at the end.
  auto list = savedSearches();
  list.push_back(s);
  setSavedSearches(list);
  return s;
}

void QueryLists::rememberQuery(const std::string& trimmedText) {
  auto list = recentQueries();
  // std::erase removes every exactly equal entry before the text goes to the front.
  // setRecentQueries then trims the list to maxRecent.
  std::erase(list, trimmedText);
  list.insert(list.begin(), trimmedText);
  setRecentQueries(list);
}

bool QueryLists::worthRemembering(std::string_view trimmedText) {
  // Clusters are counted on the repaired text, so "a" is rejected and "ab" is accepted.
  return Graphemes::split(platform::repairUtf8(trimmedText)).size() >= 2;
}

void QueryLists::clearRecent() { setRecentQueries({}); }

void QueryLists::clearSavedSearches() { setSavedSearches({}); }
