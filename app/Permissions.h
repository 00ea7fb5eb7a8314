#pragma once
// What the application may read. Linux has no privacy database in front of
// the user's files: full access is granted unless the testing switch
// VNT_FAKE_NOFDA asks the application to behave as if it were not.
#include <optional>
#include <string>

namespace Permissions {

enum class State { granted, denied, notAsked };

State fullDiskAccess();

// The search window's access banner: none while access is granted.
std::optional<std::string> bannerText();

}  // namespace Permissions
