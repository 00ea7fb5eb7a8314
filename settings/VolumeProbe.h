#pragma once
// Runs the settings window's probe of the mounted volumes off the main
// thread, one at a time. Each probe gets a thread of its own, never one of
// the shared worker pool: a network mount whose server is gone blocks
// whoever touches it, for good. A request made while a probe runs is
// remembered and served by one more probe once the running one has come
// back; however many requests arrive meanwhile, that is one probe. A probe
// that never comes back holds every later one, so no thread piles up behind
// it.
//
// Results are handed to the main thread, in the order the probes ran; none
// arrives once the probe object is gone.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Permissions.h"
#include "index/FileIndex.h"

class VolumeProbe {
 public:
  struct Result {
    // Every volume mounted now, connected desktop shares included.
    std::vector<Volume> volumes;
    // The mounted network volumes and the other mounted volumes besides
    // "/", each with whether it could be listed.
    std::vector<Permissions::MountedVolume> network;
    std::vector<Permissions::MountedVolume> external;
  };
  using Job = std::function<Result()>;

  // deliver runs on the main thread.
  VolumeProbe(Job job, std::function<void(Result)> deliver);
  ~VolumeProbe();
  VolumeProbe(const VolumeProbe&) = delete;
  VolumeProbe& operator=(const VolumeProbe&) = delete;

  // The probe's default work: volume discovery, then each volume's access.
  static Result discover();

  void request();
  bool running() const;
  // Probes started so far.
  int started() const;

 private:
  struct State;
  void start();

  std::shared_ptr<State> state_;
};
