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

#include "index/FileIndex.h"
#include "prefs/Permissions.h"

class VolumeProbe {
 public:
  struct Result {
    // Every volume mounted now, connected desktop shares included.
    std::vector<Volume> volumes;
    // The mounted network volumes and the other mounted volumes besides
    // "/", each with whether it could be listed.
    std::vector<Permissions::MountedVolume> network;
    std::vector<Permissions::MountedVolume> external;
    // The folders directly in the home folder that cannot be listed (their
    // files stay out of the index), by name order.
    std::vector<std::string> closedFolders;
    // This probe ran after the folders were touched (requestWithPrompts):
    // it is the answer to a check the user asked for.
    bool checked = false;
  };
  using Job = std::function<Result()>;

  // deliver runs on the main thread. prompts (default: the folder prompts
  // of Permissions) runs before a probe asked for with requestWithPrompts.
  VolumeProbe(Job job, std::function<void(Result)> deliver, std::function<void()> prompts = {});
  ~VolumeProbe();
  VolumeProbe(const VolumeProbe&) = delete;
  VolumeProbe& operator=(const VolumeProbe&) = delete;

  // The probe's default work: volume discovery, then each volume's access,
  // then the folders of the home folder that cannot be listed.
  static Result discover();
  // The folders directly in `home` (links not followed) that cannot be
  // listed, by name order.
  static std::vector<std::string> closedFolders(const std::string& home);

  void request();
  // The same, with the folders and volumes touched once first on the probe's
  // thread, so that each asks for its access; a mount that hangs there holds
  // that thread, never the caller's.
  void requestWithPrompts();
  bool running() const;
  // Probes started so far.
  int started() const;

 private:
  struct State;
  void start();

  std::shared_ptr<State> state_;
};
