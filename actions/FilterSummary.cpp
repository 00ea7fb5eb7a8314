/*
 * Builds the filter bar's one-line text from a FilterState. text collects one part for each choice
 * that is set, in a fixed order (volume, folder, kind, size, date), and joins them. sizeLabel and
 * dateLabel turn bucket numbers into band names through one bounded table lookup. folderTitle
 * shortens a folder path to the name the bar shows.
 */
#include "actions/FilterSummary.h"

#include "platform/FileOps.h"

namespace FilterSummary {

namespace {

const char* const kSizeLabels[] = {"до 1 МБ", "1–100 МБ", "100 МБ–1 ГБ", "больше 1 ГБ"};
const char* const kDateLabels[] = {"сегодня", "вчера", "на этой неделе", "в этом месяце", "за 3 месяца", "раньше"};

// N is the table's length, taken from the array reference. In the four-entry size table, a bucket
// of -1 and a bucket of 7 both give table[3], "больше 1 ГБ".
template <size_t N>
std::string label(const char* const (&table)[N], int bucket) {
  // The search folds every bucket it has no band for into the last band.
  return bucket >= 0 && static_cast<size_t>(bucket) < N ? table[bucket] : table[N - 1];
}

}  // namespace

std::string sizeLabel(int bucket) { return label(kSizeLabels, bucket); }
std::string dateLabel(int bucket) { return label(kDateLabels, bucket); }

std::string folderTitle(const std::string& path) {
  const std::string_view last = platform::lastComponent(path);
  // An empty last component of a path that starts with '/' is shown as the root. An empty path
  // gives an empty title.
  if (last.empty() && !path.empty() && path.front() == '/') return "/";
  return std::string(last);
}

std::string text(const FilterState& s, const std::vector<Volume>& volumes) {
  if (!s.isActive()) return "Фильтры: не выбраны";
  std::vector<std::string> parts;
  // The index is checked against both ends of the list, so a stale position leaves the volume out
  // instead of reading past the vector.
  if (s.volumeIndex && *s.volumeIndex >= 0 && static_cast<size_t>(*s.volumeIndex) < volumes.size())
    parts.push_back(volumes[static_cast<size_t>(*s.volumeIndex)].name);
  if (s.pathPrefix && !s.pathPrefix->empty()) parts.push_back("папка «" + folderTitle(*s.pathPrefix) + "»");
  if (s.kind) parts.emplace_back(s.kind->title());
  if (s.sizeBucket) parts.push_back(sizeLabel(*s.sizeBucket));
  if (s.dateBucket) parts.push_back(dateLabel(*s.dateBucket));
  std::string out = "Фильтры: ";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += " · ";
    out += parts[i];
  }
  return out;
}

}  // namespace FilterSummary
