/*
 * Stubs that answer every query with false and ignore prefetch without ever calling its
 * completion.
 */
#include "window/CloudStatus.h"

std::optional<bool> CloudStatus::cachedDataless(const std::string&) { return false; }

bool CloudStatus::isDataless(const std::string&) { return false; }

void CloudStatus::prefetch(const std::vector<std::string>&, std::function<void()>) {}
