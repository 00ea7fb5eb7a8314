/*
 * Checks that FilterSummary::text turns a FilterState and the volume list into one line: a fixed
 * label, then each active filter's text joined by " · ". Each case builds a state and compares the
 * exact string.
 */
#include "actions/FilterSummary.h"

#include <gtest/gtest.h>

TEST(FilterSummaryTest, Texts) {
  // The single volume sits at index 0, so volumeIndex 0 shows its name, while 1 and -1 fall
  // outside the list and show no volume.
  Volume disk;
  disk.name = "Данные";
  const std::vector<Volume> volumes = {disk};
  // Default-constructs a FilterState and applies every setter lambda in order through a fold over
  // the comma operator, so each case sets only the fields it names.
  auto state = [](auto&&... set) {
    FilterState s;
    (set(s), ...);
    return s;
  };
  // A folder shows as its last path component, with a trailing slash ignored. The root shows as
  // "/", and an empty prefix adds nothing. A size or date bucket below or above its table reads as
  // the last band.
  const std::pair<FilterState, std::string> cases[] = {
      {FilterState{}, "Фильтры: не выбраны"},
      {state([](FilterState& s) { s.kind = FileKind::document; }), "Фильтры: Документы"},
      {state([](FilterState& s) { s.pathPrefix = "/home/u/Documents"; }, [](FilterState& s) { s.dateBucket = 1; }),
       "Фильтры: папка «Documents» · вчера"},
      {state([](FilterState& s) { s.pathPrefix = "/home/u/Documents/"; }), "Фильтры: папка «Documents»"},
      {state([](FilterState& s) { s.pathPrefix = "/"; }), "Фильтры: папка «/»"},
      {state([](FilterState& s) { s.pathPrefix = ""; }), "Фильтры: "},
      {state([](FilterState& s) { s.volumeIndex = 0; }, [](FilterState& s) { s.sizeBucket = 2; },
             [](FilterState& s) { s.dateBucket = 5; }),
       "Фильтры: Данные · 100 МБ–1 ГБ · раньше"},
      // Positions and buckets outside their tables: no volume; the band the
      // search applies.
      {state([](FilterState& s) { s.volumeIndex = 1; }), "Фильтры: "},
      {state([](FilterState& s) { s.volumeIndex = -1; }), "Фильтры: "},
      {state([](FilterState& s) { s.sizeBucket = -1; }, [](FilterState& s) { s.dateBucket = -1; }),
       "Фильтры: больше 1 ГБ · раньше"},
      {state([](FilterState& s) { s.sizeBucket = 7; }, [](FilterState& s) { s.dateBucket = 6; }),
       "Фильтры: больше 1 ГБ · раньше"},
      {state([](FilterState& s) { s.sizeBucket = 0; }, [](FilterState& s) { s.dateBucket = 0; }),
       "Фильтры: до 1 МБ · сегодня"},
  };
  // The state is passed in as the only filter source; the volume list only resolves volumeIndex to
  // a name.
  for (const auto& [s, expect] : cases) EXPECT_EQ(FilterSummary::text(s, volumes), expect);
}
