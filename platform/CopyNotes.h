#pragma once
// Copies cut short by a crash or a kill must not stay behind as hidden
// partial items in the user's folders. A copy that grows under a name (a
// folder, a link, a file where the file system has no unnamed files) is
// noted first: one small file in the notes folder naming the folder and the
// item, removed again when the copy is in place or gone. Whatever notes a
// start finds belong to copies that never finished; the sweep removes those
// copies and their notes.
//
// A note is a file "<16 hex digits>.note" (0600) holding the folder path, a
// NUL byte and the item's name, as raw bytes.
#include <string>
#include <vector>

namespace platform {

// Notes copies in `folder` from now on (created 0700 when missing); empty: no
// notes are kept (tests and benchmarks leave nothing behind).
void setCopyNotesFolder(const std::string& folder);

// The notes in `folder` now: at a start, before any copy of this run, those
// of copies that never finished.
std::vector<std::string> copyNotesIn(const std::string& folder);

// Removes the partial copy that each of these notes (names in `folder`)
// names, then the note. Only an item named as the copies name their
// temporary items is removed. A note whose folder cannot be opened now for a
// reason other than being gone (a network share that does not answer) is
// kept for the next start. Returns how many partial copies were removed.
int sweepCopyNotes(const std::string& folder, const std::vector<std::string>& notes);

// A fresh hidden name for a copy while it grows (".vantrel-<16 hex
// digits>.part"); random, so two runs never meet.
std::string newPartialCopyName();

// Whether a name is one the copies give their temporary items: the names of
// newPartialCopyName, and the staging folders of archives
// ("vantrel-archive-" and six letters or digits).
bool isPartialCopyName(const std::string& name);

// One copy in progress, noted while the object lives (nothing when no notes
// folder is set, or the note cannot be written: the copy goes ahead).
class CopyNote {
 public:
  CopyNote() = default;
  CopyNote(const std::string& folder, const std::string& name);
  ~CopyNote();
  CopyNote(CopyNote&& o) noexcept;
  CopyNote& operator=(CopyNote&& o) noexcept;
  CopyNote(const CopyNote&) = delete;
  CopyNote& operator=(const CopyNote&) = delete;

 private:
  std::string path_;  // the note file, empty when none was written
};

}  // namespace platform
