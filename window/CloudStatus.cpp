#include "window/CloudStatus.h"

#include "platform/Queues.h"

std::optional<bool> CloudStatus::cachedDataless(const std::string&) { return false; }

bool CloudStatus::isDataless(const std::string&) { return false; }

void CloudStatus::prefetch(const std::vector<std::string>&, std::function<void()> completion) {
  if (completion) platform::runOnMain(std::move(completion));
}
