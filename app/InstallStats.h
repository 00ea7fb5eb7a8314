#pragma once
// The anonymous install ping: at most once a day, at start-up, one POST of
// the installation's random identifier, the application's version and the
// system's name to the makers' endpoint (Endpoint, path "/dunar/ping"),
// unless "sendInstallStats" is stored false. Without an endpoint it does
// nothing and stores nothing. Its outcome is ignored.
//
// Settings: "installPingAt" (seconds since 1970 of the last attempt, stored
// before anything is sent, so a failed ping waits a day too) and
// "installId" (an upper-case UUID made on the first ping and kept).
#include <functional>

namespace InstallStats {

inline constexpr double minimumInterval = 86400;

// Returns at once: the request is made on a later pass of the event loop,
// after the TLS library has been loaded off the main thread.
void pingIfNeeded();

// The clock, in seconds since 1970 (tests); empty puts the real one back.
void setClockForTesting(std::function<double()> now);

}  // namespace InstallStats
