#pragma once
// Which parts of a file name the query words match, for marking them in the
// result list. Matching ignores case and accents (a root collator at primary
// strength), so "résumé" marks "Resume". Ranges are in UTF-16 code units, as
// QString holds the name.
#include <QString>

#include <memory>
#include <vector>

namespace Highlighting {

struct Range {
  int start = 0;
  int length = 0;
  bool operator==(const Range&) const = default;
};

// The texts a query marks: one per word (split at blanks) that is not an
// exclusion ("!"), an operator (holds ":") or a path or expression ("/");
// of an OR word only its first alternative.
std::vector<QString> markedTexts(const QString& query);

// Prepared once per query, then asked for many names.
class Marker {
 public:
  explicit Marker(const QString& query);
  ~Marker();
  Marker(const Marker&) = delete;
  Marker& operator=(const Marker&) = delete;

  const QString& query() const { return query_; }
  // Every occurrence of every word in the name, words in query order; an
  // occurrence search goes on right after the previous one, so "aa" marks
  // "aaa" once. Words of only ignorable characters mark nothing.
  std::vector<Range> ranges(const QString& name) const;

 private:
  struct Impl;
  QString query_;
  std::unique_ptr<Impl> impl_;
};

// One-off form of Marker.
std::vector<Range> ranges(const QString& name, const QString& query);

}  // namespace Highlighting
