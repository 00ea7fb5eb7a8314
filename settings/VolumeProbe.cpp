#include "settings/VolumeProbe.h"

#include <mutex>

#include "indexing/VolumeScanner.h"
#include "platform/Queues.h"

struct VolumeProbe::State {
  mutable std::mutex mu;
  Job job;  // set once, then only read
  bool running = false;
  bool again = false;
  int started = 0;
  // Main thread only; empty once the probe object is gone.
  std::function<void(Result)> deliver;
};

VolumeProbe::VolumeProbe(Job job, std::function<void(Result)> deliver) : state_(std::make_shared<State>()) {
  state_->job = std::move(job);
  state_->deliver = std::move(deliver);
}

VolumeProbe::~VolumeProbe() { state_->deliver = nullptr; }

VolumeProbe::Result VolumeProbe::discover() {
  Result r;
  r.volumes = VolumeScanner::discover();
  for (auto& v : Permissions::mountedVolumes()) (v.isNetwork ? r.network : r.external).push_back(std::move(v));
  return r;
}

void VolumeProbe::request() {
  {
    std::lock_guard lk(state_->mu);
    if (state_->running) {
      state_->again = true;
      return;
    }
    state_->running = true;
    ++state_->started;
  }
  start();
}

bool VolumeProbe::running() const {
  std::lock_guard lk(state_->mu);
  return state_->running;
}

int VolumeProbe::started() const {
  std::lock_guard lk(state_->mu);
  return state_->started;
}

void VolumeProbe::start() {
  platform::runOnOwnThread(platform::Priority::utility, [state = state_] {
    for (;;) {
      auto result = std::make_shared<Result>(state->job());
      platform::runOnMain([state, result] {
        if (state->deliver) state->deliver(std::move(*result));
      });
      std::lock_guard lk(state->mu);
      if (!state->again) {
        state->running = false;
        return;
      }
      state->again = false;
      ++state->started;
    }
  });
}
