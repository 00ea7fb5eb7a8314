#pragma once
// Bounded probes of places that may hang: a network mount whose server is
// gone blocks every stat or listing of it, forever. Each probe runs on a
// thread of its own and is waited for at most the given time. While an
// earlier probe of the same place has not come back, a later one answers at
// once instead of leaving one more blocked thread behind per call.
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace platform {

class ProbeGate {
 public:
  enum class Outcome {
    done,      // the job finished within the time
    timedOut,  // the job is still running; it is left to finish alone
    stuck,     // an earlier job for this key is still running; none started
  };

  // Runs the job for the key on a thread of its own and waits at most
  // `seconds`. The job must own everything it touches: it may outlive the
  // caller and the gate.
  Outcome run(const std::string& key, double seconds, std::function<void()> job);

  // True while a job for the key has not come back.
  bool isStuck(const std::string& key) const;

 private:
  struct State {
    std::mutex mu;
    std::set<std::string> running;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace platform
