#pragma once
// What the index holds, for the event stream: the folders of its available
// volumes, less what the exclusion rules and the switched-off volumes keep
// out. The stream watches only such folders and reports only changes there,
// so a busy excluded tree (a cache, a build's node_modules, the trash) costs
// no watches and wakes nobody.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "indexing/Exclusions.h"

class IndexScope {
 public:
  // Takes the mounts of the index's available volumes and the volumes the
  // user switched off. True when what leftOut answers may have changed
  // since the last call: other mounts, another home folder, other user
  // rules.
  bool update(std::vector<std::string> mounts, std::vector<std::string> switchedOff);
  // True for a path that no volume holds or that the index keeps out, by
  // the rules as they stand now. Any thread.
  bool leftOut(std::string_view path) const;

 private:
  struct State {
    std::vector<std::string> mounts;
    std::vector<std::string> switchedOff;
    std::string home;
    std::shared_ptr<const Scanner::NameSet> names;
    std::shared_ptr<const std::vector<std::string>> paths;
  };
  mutable std::mutex mu_;
  std::shared_ptr<const State> state_;
};
