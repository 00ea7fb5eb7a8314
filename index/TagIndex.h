#pragma once
// Colour tags kept in a file's extended attribute as a property
// list: an array of strings, each a tag name optionally followed by a line
// feed and a colour number 1 to 7. Tags are read only when a query asks for
// them and cached per index entry until the index is replaced, the tags are
// written or removed through applyColor, or an event reports the path.
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class FileIndex;

class TagIndex {
 public:
  // The attribute in Linux's user namespace (what file servers store for Mac
  // clients).
  static constexpr const char* attributeName = "user.com.apple.metadata:_kMDItemUserTags";

  static TagIndex& shared();

  // The file's tag set: lowercased tag names and the English names of their
  // colours. Empty when the file has no tags or they cannot be read.
  static std::set<std::string> readTags(const std::string& path);
  // The attribute's strings as stored, in order; empty on any failure.
  static std::vector<std::string> rawTagStrings(const std::string& path);
  // Adds the colour tag (add) or removes every tag of that colour. Returns
  // whether the file now carries what was asked; removing from a file that
  // has no tags (also where user attributes are not kept) succeeds. The
  // file's cached tags are forgotten either way.
  static bool applyColor(int color, const std::string& path, bool add);
  // The Russian title of a colour number; "Без метки" for any other number.
  static std::string colorTitle(int color);
  // Accepted colour names (English and Russian) -> colour number.
  static const std::map<std::string, int, std::less<>>& colorNames();
  // Colour number 1..7 -> English colour name.
  static const std::map<int, std::string>& colorIndexNames();

  // The cached tag set of an entry; empty when not read yet or untagged.
  std::set<std::string> tags(int32_t entry);
  // The entry's tag set, read from its file the first time.
  std::set<std::string> ensureTags(int32_t entry, const FileIndex& index);
  // Whether the entry carries any of the wanted names ("*" and "any" stand
  // for any tag; colour names in either language find their colour). Without
  // an index only what is cached is seen.
  bool matches(int32_t entry, const std::set<std::string>& wanted, const FileIndex* index);
  // Forgets what was read for the entries at this path (their tags may have
  // changed).
  void forget(const std::string& path);
  // Forgets everything read; called when the index is replaced.
  void reset();

 private:
  TagIndex() = default;
  std::mutex lock_;
  std::unordered_map<int32_t, std::set<std::string>> tagsByEntry_;
  std::unordered_set<int32_t> checked_;
  // The entries read so far, by path, so that forget() finds them.
  std::unordered_map<std::string, std::vector<int32_t>> entriesByPath_;
};
