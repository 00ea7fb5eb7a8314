/*
 * Runs a volume probe job on a thread of its own and hands each result to the main thread;
 * requests made during a run fold into at most one follow-up run. The probe object and its worker
 * loop share one State behind a mutex. The loop holds its own reference to that State, so it may
 * outlive the object, whose destructor only empties the delivery callback. request either sets the
 * running flag or, if it is already set, the again flag; the loop in start then clears again and
 * runs once more, or clears running and ends. The static discover and closedFolders build the
 * default job's Result from volume discovery and a scan of the home folder.
 */
#include "settings/VolumeProbe.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "indexing/VolumeScanner.h"
#include "platform/Mounts.h"
#include "platform/Paths.h"
#include "platform/Queues.h"

// Shared between the probe object and each worker loop through shared_ptr; every flag and counter
// below is read and written only under mu.
struct VolumeProbe::State {
  mutable std::mutex mu;
  Job job;  // set once, then only read
  std::function<void()> prompts;  // likewise
  bool running = false;
  // Set when at least one request came in while a probe ran; three such requests still yield only
  // one more probe.
  bool again = false;
  // Taken by the next probe the loop starts, which then calls prompts first and marks its result
  // checked.
  bool promptsWanted = false;
  int started = 0;
  // Main thread only; empty once the probe object is gone.
  std::function<void(Result)> deliver;
};

VolumeProbe::VolumeProbe(Job job, std::function<void(Result)> deliver, std::function<void()> prompts)
    : state_(std::make_shared<State>()) {
  state_->job = std::move(job);
  // An empty prompts argument is replaced by the Permissions folder prompts, so the loop can call
  // prompts without checking it.
  state_->prompts = prompts ? std::move(prompts) : [] { Permissions::requestFolderPrompts(); };
  state_->deliver = std::move(deliver);
}

// Only the main thread touches deliver, so a result posted before this runs finds it empty and is
// dropped instead of reaching a destroyed owner.
VolumeProbe::~VolumeProbe() { state_->deliver = nullptr; }

VolumeProbe::Result VolumeProbe::discover() {
  Result r;
  r.volumes = VolumeScanner::discover();
  // Each mounted volume lands in exactly one of the two lists, chosen by its isNetwork flag.
  for (auto& v : Permissions::mountedVolumes()) (v.isNetwork ? r.network : r.external).push_back(std::move(v));
  r.closedFolders = closedFolders(platform::homeDir());
  return r;
}

std::vector<std::string> VolumeProbe::closedFolders(const std::string& home) {
  std::vector<std::string> out;
  // Trailing slashes are removed so that each joined path has a single separator; the size check
  // keeps a home of "/" from becoming empty.
  std::string base = home;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  for (const std::string& name : platform::Mounts::listNames(base)) {
    const std::string path = base + "/" + name;
    struct stat st {};
    // lstat does not follow links, so a link to a folder is skipped like any other non-folder, and
    // so is an entry that vanished.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    // A folder that opens is listable and is closed again at once; only a folder that fails to
    // open is reported.
    DIR* d = opendir(path.c_str());
    if (d) {
      closedir(d);
      continue;
    }
    out.push_back(path);
  }
  // Sorted, so the result is in byte order whatever order the listing came in.
  std::sort(out.begin(), out.end());
  return out;
}

void VolumeProbe::request() {
  {
    std::lock_guard lk(state_->mu);
    // The probe already running will see again set and loop once more, so nothing starts here.
    if (state_->running) {
      state_->again = true;
      return;
    }
    state_->running = true;
    ++state_->started;
  }
  start();
}

void VolumeProbe::requestWithPrompts() {
  {
    std::lock_guard lk(state_->mu);
    state_->promptsWanted = true;
  }
  request();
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
  // The lambda captures the shared State, never this, so the loop can keep going after the probe
  // object is destroyed.
  platform::runOnOwnThread(platform::Priority::utility, [state = state_] {
    for (;;) {
      bool prompts = false;
      {
        std::lock_guard lk(state->mu);
        // Swapping with false takes the flag and clears it in one step, so a requestWithPrompts
        // that arrives later is left for the following probe.
        std::swap(prompts, state->promptsWanted);
      }
      if (prompts) state->prompts();
      // Held in a shared_ptr so the lambda handed to runOnMain stays copyable; the Result is moved
      // out only on delivery.
      auto result = std::make_shared<Result>(state->job());
      result->checked = prompts;
      platform::runOnMain([state, result] {
        if (state->deliver) state->deliver(std::move(*result));
      });
      // Deciding to stop and clearing running happen under the same lock that request takes. A
      // request therefore either sees running still set and sets again, or sees it cleared and
      // starts a new thread.
      std::lock_guard lk(state->mu);
      if (!state->again) {
        state->running = false;
        return;
      }
      state->again = false;
      // The extra probe is counted as started here, because request did not start it.
      ++state->started;
    }
  });
}
