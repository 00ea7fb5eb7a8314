#pragma once
// Waiting on an index service from a measure's main loop: its search
// answers, a condition that changes off the main thread, and the moment
// every change made so far in a watched folder has reached the index.
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "platform/Queues.h"
#include "service/IndexController.h"

namespace bench {

// The paths of the rows a search for the text answers.
inline std::vector<std::string> searchPaths(IndexController& svc, platform::MainLoop& loop, const std::string& text,
                                            int limit = 1000) {
  std::vector<std::string> out;
  bool answered = false;
  svc.search(text, {}, SortMode::relevance, limit, [&](SearchResponse r) {
    for (const auto& row : r.rows) out.push_back(row.path);
    answered = true;
  });
  loop.runUntil([&] { return answered; }, 60);
  return out;
}

// The loop runs only when a task arrives: a condition that changes off the
// main thread is looked at every `step` seconds, for at most `seconds`.
inline void waitFor(platform::MainLoop& loop, const std::function<bool()>& pred, double seconds, double step = 0.02) {
  const double until = nowSeconds() + seconds;
  while (!pred() && nowSeconds() < until) loop.runFor(step);
}

// Returns once every change made in the folder before the call is in the
// index: a marker made now reaches it after them (the stream and the
// service keep their order); its removal likewise, so the index is left as
// it was. The token names the marker and must be unique to the call.
inline void syncThroughMarker(IndexController& svc, platform::MainLoop& loop, const std::string& folder,
                              const std::string& token, double seconds) {
  const std::string marker = folder + "/" + token;
  const int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
  auto seen = [&] {
    for (const auto& p : searchPaths(svc, loop, token))
      if (p == marker) return true;
    return false;
  };
  waitFor(loop, seen, seconds);
  unlink(marker.c_str());
  waitFor(loop, [&] { return !seen(); }, seconds);
}

}  // namespace bench
