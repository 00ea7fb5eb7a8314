#pragma once
// The file-system event stream: reports the full paths of files and folders
// that changed below a set of root folders, gathered into batches and
// delivered on a serial queue.
//
// Two backends:
//  - fanotify, when the process may use it (it needs CAP_SYS_ADMIN and the
//    right to open directory handles): one file-system-wide mark per local
//    volume at or below the roots; events name their parent folder by handle,
//    which is resolved to a path.
//  - inotify otherwise: one watch per folder, added on the stream's own
//    thread while events are already delivered, the home folder first, never
//    more than half of the user's watch limit. Folders that appear later get
//    watches as they appear. A folder that finds no room goes without a
//    watch until room frees (watched folders removed or moved away); it is
//    then watched and everything in it reported, so what changed meanwhile
//    is caught up. A folder that could not be read gets its watch when a
//    change of its mode is seen.
//
// Linux keeps no journal of file-system events, so nothing can be replayed:
// every stream starts from now, whatever event id it is given. Event ids are
// the wall clock in nanoseconds.
//
// Paths are raw bytes. Pseudo and network file systems are never entered and
// the application's support folder is never watched or reported; nor is
// anything the owner leaves out (Options::leftOut).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/Queues.h"

namespace platform {

class EventStream {
 public:
  using EventId = uint64_t;
  // "Start from now": all 64 bits set.
  static constexpr EventId sinceNow = ~EventId{0};
  // The id of the latest event, that is the wall clock in nanoseconds.
  static EventId currentEventId();

  enum class Backend { automatic, fanotify, inotify };

  struct Options {
    // Paths are gathered this long and then delivered as one batch.
    double latency = 0.4;
    // The time the latency is measured in; it must outlive the stream.
    Clock* clock = &systemClock();
    // The first path after a quiet period (no delivery within the latency)
    // is delivered at once; later ones wait for the latency.
    bool noDefer = false;
    // automatic: VNT_STREAM=inotify|fanotify when set, else fanotify when
    // permitted and inotify otherwise. An explicit choice (here or in
    // VNT_STREAM) never falls back: creation fails instead.
    Backend backend = Backend::automatic;
    // inotify only: the most watches this stream holds at once; 0 means half
    // of /proc/sys/fs/inotify/max_user_watches.
    size_t watchBudget = 0;
    // True for a path the owner has no use for: the path is left out, or a
    // folder above it is. A folder left out is neither watched nor walked,
    // and no change of a path left out is reported. Asked on the stream's
    // thread, with whole paths; it must be cheap. Unset: nothing is.
    std::function<bool(std::string_view path)> leftOut;
  };

  using PathsCallback = std::function<void(std::vector<std::string> paths)>;
  using OverflowCallback = std::function<void()>;

  // Makes a stream over the roots (absolute paths; others are ignored).
  // Batches go to onPaths and a lost-events signal (the kernel's event
  // queue overflowed) to onOverflow, both run on `queue`, which must outlive
  // the stream. Returns null when no backend can be set up or no root is
  // usable. The stream does nothing until start().
  static std::unique_ptr<EventStream> create(std::vector<std::string> roots, EventId since,
                                             SerialQueue& queue, PathsCallback onPaths,
                                             OverflowCallback onOverflow, Options options);
  static std::unique_ptr<EventStream> create(std::vector<std::string> roots, EventId since,
                                             SerialQueue& queue, PathsCallback onPaths,
                                             OverflowCallback onOverflow);

  // Stops the stream first.
  ~EventStream();
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  // Starts reading events; false when it could not (or ran already).
  bool start();
  // Stops reading. When it returns, no callback of this stream runs any
  // more and none will; a callback running on another thread is waited for.
  // May be called from inside a callback.
  void stop();

  // What leftOut answers changed (the owner's volumes or rules): inotify
  // drops the watches of folders now left out and walks the roots again for
  // folders no longer left out. Returns at once; any thread.
  void rescope();

  // "fanotify" or "inotify".
  const char* backendName() const;

  // Test seams: holding stops the stream from reading its kernel queue, so
  // a test can make it overflow; the watch count is inotify's watches now;
  // walking is true until inotify has visited every folder it found so far.
  void holdReadingForTesting(bool hold);
  size_t watchCountForTesting() const;
  bool walkingForTesting() const;

  struct Impl;

 private:
  explicit EventStream(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
