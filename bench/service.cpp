/*
 * Builds an index service for measures whose scan returns an empty result and never touches the
 * index.
 */
#include "bench/service.h"

#include "bench/generator.h"

namespace bench {

std::shared_ptr<IndexController> memoryService(const std::string& snapshotPath, platform::Defaults* store) {
  IndexController::Options o;
  o.discover = [] { return std::vector<Volume>{gen::bootVolume()}; };
  // snapshotPath is captured by value, so the lambda keeps working after the caller's string is
  // gone.
  o.scan = [](FileIndex&, const std::function<void(int64_t)>&) { return IndexController::ScanResult{}; };
  o.snapshotPath = [snapshotPath] { return snapshotPath; };
  o.defaults = store;
  return IndexController::make(o);
}

}  // namespace bench
