/*
 * Checks the clipboard payloads built from file paths and result rows: the file lists with their
 * MIME types, text lines chosen by field, and the plain-text form.
 */
#include "actions/ClipboardPayload.h"

#include <gtest/gtest.h>

namespace {

// A path without a slash makes rfind return npos, and npos plus one wraps to 0, so the whole path
// becomes the name.
ResultRow row(const std::string& path) {
  ResultRow r;
  r.path = path;
  r.name = path.substr(path.rfind('/') + 1);
  return r;
}

}  // namespace

TEST(ClipboardPayload, FilesGoAsUriListAndCopiedFiles) {
  const ClipboardPayload::Payload expected = {
      {"text/uri-list", "file:///a%20b/x.txt\r\nfile:///d/%FF%22q%0A\r\n"},
      {"x-special/gnome-copied-files", "copy\nfile:///a%20b/x.txt\nfile:///d/%FF%22q%0A"},
  };
  // Space, the 0xFF byte, the quote and the newline are all percent-encoded. The uri-list ends
  // every line with CRLF, while the copied-files list starts with "copy" and has no final newline.
  EXPECT_EQ(ClipboardPayload::files({"/a b/x.txt", "/d/\xff\"q\n"}), expected);
  EXPECT_EQ(ClipboardPayload::uriList({"/a b/x.txt"}), "file:///a%20b/x.txt\r\n");
  EXPECT_TRUE(ClipboardPayload::files({}).empty()) << "nothing selected leaves the clipboard alone";
}

TEST(ClipboardPayload, NamesPathsAndFoldersAsText) {
  using ClipboardPayload::Field;
  const std::vector<ResultRow> rows = {row("/a/x"), row("/a/z"), row("/b/\xffy")};
  EXPECT_EQ(ClipboardPayload::lines(rows, Field::path), "/a/x\n/a/z\n/b/\xffy");
  EXPECT_EQ(ClipboardPayload::lines(rows, Field::name), "x\nz\n\xffy");
  EXPECT_EQ(ClipboardPayload::lines(rows, Field::folder), "/a\n/a\n/b");
  EXPECT_EQ(ClipboardPayload::lines({}, Field::path), "");

  // The invalid byte comes out as U+FFFD under both text types, whereas lines above keeps raw
  // bytes.
  const ClipboardPayload::Payload text = {{"text/plain", "/b/\uFFFDy"}, {"text/plain;charset=utf-8", "/b/\uFFFDy"}};
  EXPECT_EQ(ClipboardPayload::text("/b/\xffy"), text);
  const ClipboardPayload::Payload empty = {{"text/plain", ""}, {"text/plain;charset=utf-8", ""}};
  EXPECT_EQ(ClipboardPayload::text(""), empty) << "an empty selection empties the clipboard";
}
