#pragma once
// An index service for measures: it knows only the boot volume and never
// scans; the measure installs a generated index into it.
#include <memory>
#include <string>

#include "service/IndexController.h"

namespace platform {
class Defaults;
}

namespace bench {

// store: the settings it reads (nullptr: the shared store).
std::shared_ptr<IndexController> memoryService(const std::string& snapshotPath, platform::Defaults* store = nullptr);

}  // namespace bench
