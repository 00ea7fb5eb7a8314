/*
 * Maps each of the ten kinds to its raw name and display title through one table indexed by the
 * kind's position, and resolves a kind from a raw name, a stored position or a file extension.
 * Extension lookups go through a map built once from space-separated lists. A second map keyed by
 * string_view is built from it for lookups that must not allocate. kind() lowercases its argument
 * before the lookup, while kindForLowercase() expects text that is already lowercase.
 */
#include "index/FileKind.h"

#include <sstream>

#include "platform/Text.h"

namespace {
struct KindInfo {
  std::string_view raw;
  std::string_view title;
};
// rawValue() and title() index this table by the enum value, so its rows must stay in the order of
// Value; a swapped row would give a stored kind the wrong name.
constexpr KindInfo kInfo[10] = {
    {"image", "Изображения"}, {"pdf", "PDF"},       {"document", "Документы"}, {"video", "Видео"},
    {"audio", "Аудио"},       {"folder", "Папки"},  {"archive", "Архивы"},     {"code", "Код"},
    {"app", "Приложения"},    {"other", "Другое"},
};
}  // namespace

std::string_view FileKind::rawValue() const { return kInfo[v_].raw; }
std::string_view FileKind::title() const { return kInfo[v_].title; }

std::optional<FileKind> FileKind::fromRawValue(std::string_view raw) {
  // The scan compares bytes exactly, so "Image" finds nothing while "image" gives position 0.
  for (uint8_t i = 0; i < 10; ++i)
    if (kInfo[i].raw == raw) return FileKind(static_cast<Value>(i));
  return std::nullopt;
}

std::optional<FileKind> FileKind::fromPosition(uint8_t position) {
  // For example, a stored byte of 12 gives nothing instead of reading past the table.
  if (position >= 10) return std::nullopt;
  return FileKind(static_cast<Value>(position));
}

const std::array<FileKind, 10>& FileKind::allCases() {
  static const std::array<FileKind, 10> all = {image, pdf, document, video, audio,
                                               folder, archive, code, app, other};
  return all;
}

const std::unordered_map<std::string, FileKind>& FileKind::extensionMap() {
  // A function-local static is initialised once even when scanner threads
  // ask for it at the same time. Never destroyed: scan workers may still
  // read it while the process exits.
  static const auto* map = new std::unordered_map<std::string, FileKind>([] {
    // Only folder and other have no list, so an extension lookup can never give folder, and any
    // extension that is not listed falls to other.
    const std::pair<FileKind, const char*> lists[] = {
        {image, "jpg jpeg png gif webp heic heif tiff tif bmp psd ai svg raw cr2 nef arw dng avif ico"},
        {pdf, "pdf"},
        {document,
         "doc docx xls xlsx ppt pptx txt rtf pages numbers key odt ods odp epub djvu csv md fb2 mobi azw3"},
        {video, "mp4 mov avi mkv m4v mpg mpeg wmv flv webm ts mts"},
        {audio, "mp3 wav aiff aif flac m4a ogg aac wma opus"},
        {archive, "zip rar 7z tar gz bz2 xz dmg iso pkg tgz zst"},
        {code,
         "swift py js ts tsx jsx html css scss json xml sh rb go rs java c cpp h hpp php sql yml yaml plist "
         "toml ini conf ipynb"},
        {app, "app"},
    };
    std::unordered_map<std::string, FileKind> m;
    // The lists are read in order. "ts" appears under video and again under code, so it ends up as
    // code.
    for (const auto& [kind, list] : lists) {
      std::istringstream in(list);
      std::string ext;
      while (in >> ext) m.insert_or_assign(ext, kind);  // a later list wins
    }
    return m;
  }());
  return *map;
}

namespace {
// A view-keyed twin of the table for lookups that must not allocate.
const std::unordered_map<std::string_view, FileKind>& viewMap() {
  static const auto* map = new std::unordered_map<std::string_view, FileKind>([] {
    std::unordered_map<std::string_view, FileKind> m;
    // Each key views a string owned by extensionMap()'s heap map, which is never destroyed, so the
    // views stay valid for the life of the process.
    for (const auto& [ext, kind] : FileKind::extensionMap()) m.emplace(ext, kind);
    return m;
  }());
  return *map;
}
}  // namespace

FileKind FileKind::kindForLowercase(std::string_view lowercaseExtension) {
  const auto& map = viewMap();
  auto it = map.find(lowercaseExtension);
  return it == map.end() ? FileKind(other) : it->second;
}

FileKind FileKind::kind(std::string_view extension) {
  const auto& map = extensionMap();
  // This call allocates. For example, "JPG" becomes "jpg", which maps to image.
  const std::string lower = platform::lowercaseFull(extension);
  auto it = map.find(lower);
  return it == map.end() ? FileKind(other) : it->second;
}
