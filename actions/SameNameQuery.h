#pragma once
// The query text that looks for other files with a row's name.
//
// A name is written between double quotes when the query parser reads that
// back as exactly the name and nothing else. Inside quotes the parser still
// treats some characters as syntax ("a|b.txt" would find every name with an
// "a", "ext:txt" would filter by extension, a leading "!" excludes, "*" and
// "?" make a pattern, another '"' ends the quotes), a name that is not valid
// UTF-8 cannot be spelled in the search field, and a control character such
// as a line feed does not fit a one-line field. Such a name is written as an
// anchored expression /^…$/ matching the whole name (case-insensitively, as
// a quoted word does): the expression's metacharacters escaped with a
// backslash, '"' as \x{22}, a blank as \x{20}, control characters as \x{..},
// broken UTF-8 as U+FFFD (the form in which expressions see such names).
// Should that expression grow past what the parser accepts, each escaped
// character becomes "." instead, so the name is still found, with at most a
// few near twins.
#include <string>
#include <string_view>

namespace SameName {

std::string query(std::string_view name);

}  // namespace SameName
