#pragma once
// What the copy commands and drags put on the clipboard, as MIME type and
// bytes, in the order to offer them. The window puts each pair into a
// QMimeData with setData(). File URIs are percent-encoded from the raw path
// bytes, so any name survives a copy into a file manager exactly.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/Records.h"

namespace ClipboardPayload {

using Payload = std::vector<std::pair<std::string, std::string>>;  // type, bytes

// The files as a file manager takes them: "text/uri-list" (each URI followed
// by CR LF) and "x-special/gnome-copied-files" ("copy", then a line feed
// before each URI). Empty for no paths: the clipboard is then left alone.
Payload files(const std::vector<std::string>& paths);

// "text/uri-list" alone: what a drag of rows carries.
std::string uriList(const std::vector<std::string>& paths);

// Which text of each row the text copies take.
enum class Field { path, name, folder };

// One text per row (the path, the name, or ResultRow::folder()) joined by
// line feeds, none after the last: raw bytes. Folders are not merged: two
// rows in one folder give it twice. No rows give the empty string.
std::string lines(const std::vector<ResultRow>& rows, Field field);

// A text as clipboard text: "text/plain" and "text/plain;charset=utf-8",
// both UTF-8 with broken sequences shown as U+FFFD. An empty text still
// makes a payload: it empties the clipboard.
Payload text(std::string_view rawText);

}  // namespace ClipboardPayload
