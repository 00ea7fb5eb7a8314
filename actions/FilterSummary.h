#pragma once
// The one-line summary of the sidebar's choice that the compact window's
// filter bar shows ("Фильтры: папка «Documents» · вчера"), and the labels
// of its size and date bands.
#include <string>
#include <vector>

#include "index/FileIndex.h"
#include "service/Records.h"

namespace FilterSummary {

// The label of a size or date bucket. A bucket outside the table (a
// negative one, or one past the end, from the environment or a saved
// search) names the band the search applies to it: the last one.
std::string sizeLabel(int bucket);
std::string dateLabel(int bucket);

// The name the bar gives a folder: its last path component, "/" for the
// root; trailing slashes do not count.
std::string folderTitle(const std::string& path);

// "Фильтры: не выбраны" for no choice; otherwise "Фильтры: " and the parts
// of the choice joined by " · ": the volume (only when the position is in
// the list), the folder (only when not empty), the kind, the size, the
// date.
std::string text(const FilterState& state, const std::vector<Volume>& volumes);

}  // namespace FilterSummary
