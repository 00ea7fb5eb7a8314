#pragma once
// Looks at paths from a thread that must not stop (the window's): a path may
// lie on a network mount whose server is gone, and then any stat of it blocks
// for good. The looks run on threads of their own, one per network mount the
// paths lie on and one for all the others, and are waited for at most the
// given time altogether; a look that does not come back in time gives no
// answer. While a look at a network mount has not come back, later looks at
// anything on that mount answer nothing at once, so a hung share costs its
// caller one wait, not one per path or per keystroke. On a local disk the
// same holds path by path (a link there may lead to a share).
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::PathProbe {

// How long a look may hold a thread that answers the user (a keystroke, a
// window being shown), in seconds.
inline constexpr double interactiveSeconds = 0.25;

// Runs look(i) for every index of paths, grouped as above (the paths of one
// group one after another, in list order). Returns for each path whether its
// look ran to the end in time. A look must own what it touches: one that does
// not come back in time goes on alone.
std::vector<bool> lookAll(const std::vector<std::string>& paths, double seconds,
                          std::function<void(size_t index)> look);

// stat (or lstat, without following a last link) of each path within the
// bound: the status, or nothing when the path is not there, cannot be
// looked at, or its mount did not answer in time.
std::vector<std::optional<struct stat>> statAll(const std::vector<std::string>& paths, double seconds,
                                                bool followLinks);
std::optional<struct stat> stat(const std::string& path, double seconds, bool followLinks = true);

// The network mount a path lies on (the longest mount point of the table
// that holds the path, when its file system is a network one or the
// automounter's), or nothing for a path on a local disk.
std::optional<std::string> networkMountOf(const std::string& path);

// Seams: which network mount a path counts as lying on (default: by the
// mount table, as networkMountOf), and what runs on the probe's thread
// before each path is looked at (tests hold it there to play a server that
// never answers).
struct Seams {
  std::function<std::optional<std::string>(const std::string&)> networkMountOf;
  std::function<void(const std::string&)> beforeLook;
};
// Replaces the seams (empty ones: the defaults); looks started later use
// them. Safe while looks run on other threads.
void setSeamsForTesting(Seams seams);

}  // namespace platform::PathProbe
