#pragma once
// Server addresses of network shares, as the user types them or a mount
// table names them. Two rules keep them safe to hand on:
//  - an address is stored, shown or given to the mounter without its
//    password (whoever mounts asks for it);
//  - only a strictly formed "smb://" address with a host is ever given to
//    the mounter or the desktop: a mounted-from text is whatever the program
//    that mounted it chose, and a URL of another scheme would start whatever
//    program handles that scheme.
#include <optional>
#include <string>
#include <string_view>

namespace platform::NetworkAddress {

// The text with the password of a "scheme://user:password@host…" or
// "//user:password@host…" address removed ("smb://me@nas/share"), also
// behind further slashes ("smb:////me@nas/share"); any other text comes
// back as it is.
std::string withoutPassword(std::string_view text);

// The address as the mounter may be given it: "smb://" (any case; "//…"
// gets "smb:" in front), an optional user (its password dropped), a host
// name or a bracketed IPv6 address, an optional port, then the path. Every
// byte of user and path outside the URL's plain characters is
// percent-encoded (blanks, quotes, "?", "#", bytes that are not ASCII);
// escapes already there are kept. Nothing for another scheme, no host, a
// malformed host or port, or any control character.
std::optional<std::string> mountableSmb(std::string_view text);

}  // namespace platform::NetworkAddress
