#pragma once
// What a start of the program asks of the running instance, from its first
// command-line argument (the desktop entry passes one URL or path, %U):
//
// - a "vantrel:" URL: show the window with the query the URL carries;
// - a folder, as a path (made absolute here, against the starting process's
//   working folder, and resolved to the real path the index holds) or a
//   "file:" URL: show the window filtered to it; any other path is refused
//   with "Выбранный объект — не папка.";
// - nothing, or anything else: show the window.
//
// The request travels over the single-instance socket as a type word and a
// payload (the query as UTF-8, the folder as raw path bytes), both capped,
// and the receiving side cleans the query again: the socket is the
// boundary, whatever the sender checked.
#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

namespace HandOver {

inline constexpr char showType[] = "show";
inline constexpr char queryType[] = "query";
inline constexpr char folderType[] = "folder";

// Longest query taken from outside, in UTF-16 units; longer ones are cut.
inline constexpr int maxQueryLength = 4096;
// Longest argument read at all; a longer one counts as none.
inline constexpr int maxArgumentBytes = 16 * 1024;

struct Request {
  QByteArray type = showType;
  QByteArray payload;
};

struct Parsed {
  Request request;
  // Set when the start must fail: printed to standard error, exit status 1.
  std::optional<QString> error;
};

// The query of an application URL: the value of its first query item named
// exactly "q" or "query", percent escapes decoded; "" when no item has that
// name, the item has no value, or the URL cannot be split into components
// (blanks, raw control characters, broken escapes).
QString queryFromUrl(const QByteArray& url);

// A query from outside made fit for the one-line search field: control
// characters and line or paragraph separators become blanks, and it is cut to maxQueryLength.
QString cleanQuery(QString query);

// The request for a start with this first argument (none: a plain start).
// cwd is the working folder relative paths are taken from.
Parsed fromArgument(const std::optional<QByteArray>& argument, const std::string& cwd);

// The folder a received payload names: an absolute path without NUL bytes,
// else nothing.
std::optional<std::string> folderFromPayload(const QByteArray& payload);

}  // namespace HandOver
