/*
 * Turns paths and result rows into the MIME type and byte pairs that the clipboard and drags
 * carry. files builds both file-manager formats from platform::fileUri and reuses uriList for the
 * first of them. lines joins one chosen field per row. text repairs the bytes to UTF-8 once and
 * offers that same string under two types.
 */
#include "actions/ClipboardPayload.h"

#include "platform/FileUri.h"
#include "platform/Text.h"

namespace ClipboardPayload {

std::string uriList(const std::vector<std::string>& paths) {
  std::string out;
  for (const auto& p : paths) {
    out += platform::fileUri(p);
    out += "\r\n";
  }
  return out;
}

Payload files(const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  // The first line "copy" (rather than "cut") tells the file manager to copy on paste.
  std::string copied = "copy";
  for (const auto& p : paths) {
    copied += '\n';
    copied += platform::fileUri(p);
  }
  return {{"text/uri-list", uriList(paths)}, {"x-special/gnome-copied-files", std::move(copied)}};
}

std::string lines(const std::vector<ResultRow>& rows, Field field) {
  std::string out;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i) out += '\n';
    switch (field) {
      case Field::path: out += rows[i].path; break;
      case Field::name: out += rows[i].name; break;
      case Field::folder: out += rows[i].folder(); break;
    }
  }
  return out;
}

Payload text(std::string_view rawText) {
  const std::string utf8 = platform::repairUtf8(rawText);
  return {{"text/plain", utf8}, {"text/plain;charset=utf-8", utf8}};
}

}  // namespace ClipboardPayload
