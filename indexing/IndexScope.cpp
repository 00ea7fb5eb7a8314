/*
 * Keeps an immutable snapshot of mounts, switched-off volumes, home folder and user rule lists,
 * and replaces it whole under mu_ on each update(). leftOut() copies the snapshot pointer under
 * the lock and then tests without holding it, against the longest matching mount.
 */
#include "indexing/IndexScope.h"

#include "platform/Paths.h"

namespace {

// A "/" folder matches any absolute path; otherwise the prefix must end at a slash, so "/a/bc" is
// not below "/a/b".
bool atOrBelow(std::string_view p, std::string_view folder) {
  if (folder == "/") return !p.empty() && p[0] == '/';
  return p.size() >= folder.size() && p.compare(0, folder.size(), folder) == 0 &&
         (p.size() == folder.size() || p[folder.size()] == '/');
}

}  // namespace

bool IndexScope::update(std::vector<std::string> mounts, std::vector<std::string> switchedOff) {
  auto next = std::make_shared<State>();
  next->mounts = std::move(mounts);
  next->switchedOff = std::move(switchedOff);
  next->home = platform::homeDir();
  next->names = Scanner::userExcludedNames();
  next->paths = Scanner::userExcludedPaths();
  std::lock_guard lk(mu_);
  // The first call always reports a change.
  const bool changed = !state_ || state_->mounts != next->mounts || state_->switchedOff != next->switchedOff ||
                       state_->home != next->home || *state_->names != *next->names ||
                       *state_->paths != *next->paths;
  state_ = std::move(next);
  return changed;
}

bool IndexScope::leftOut(std::string_view path) const {
  std::shared_ptr<const State> s;
  {
    std::lock_guard lk(mu_);
    s = state_;
  }
  // Before the first update, nothing is left out.
  if (!s) return false;
  const std::string* mount = nullptr;
  // The longest mount wins: with "/" and "/mnt/x", the path "/mnt/x/f" picks "/mnt/x".
  for (const auto& m : s->mounts)
    if (atOrBelow(path, m) && (!mount || m.size() > mount->size())) mount = &m;
  // A path that no volume holds is left out.
  if (!mount) return true;
  return Scanner::keptOut(path, *mount, *Scanner::ExclusionRules::current(s->home), s->switchedOff);
}
