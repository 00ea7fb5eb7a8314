// Share addresses: what may reach the mounter, and passwords taken out.
#include <gtest/gtest.h>

#include "platform/NetworkAddress.h"

using platform::NetworkAddress::mountableSmb;
using platform::NetworkAddress::withoutPassword;

TEST(NetworkAddress, OnlyStrictSmbAddressesAreMountable) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"smb://nas/share", "smb://nas/share"},
      {"SMB://nas/share", "smb://nas/share"},
      {"//nas/share", "smb://nas/share"},
      {"smb://nas", "smb://nas"},
      {"smb://nas:445/a b/ä", "smb://nas:445/a%20b/%C3%A4"},
      {"smb://[fe80::1]/s", "smb://[fe80::1]/s"},
      {"smb://me:pw@nas/s", "smb://me@nas/s"},
      {"smb://nas/a%20b?x#y\"", "smb://nas/a%20b%3Fx%23y%22"},
      {"smb://nas/50%", "smb://nas/50%25"},
      {"http://nas/share", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"smb:/nas/share", std::nullopt},
      {"smb:///share", std::nullopt},
      {"smb://-nas/share", std::nullopt},
      {"smb://na s/share", std::nullopt},
      {"smb://nas:99999/s", std::nullopt},
      {"smb://nas:/s", std::nullopt},
      {"smb://@nas/s", std::nullopt},
      {"smb://nas/a\nb", std::nullopt},
      {"smb://nas/a\x7f", std::nullopt},
      {"me@host:/export", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(mountableSmb(text), want) << text;
}

TEST(NetworkAddress, PasswordsAreTakenOut) {
  const std::pair<std::string, std::string> cases[] = {
      {"smb://me:secret@nas/s", "smb://me@nas/s"},
      {"//me:secret@nas/s", "//me@nas/s"},
      {"smb:////me:secret@nas/s", "smb:////me@nas/s"},
      {"smb://me:a@b@nas/s", "smb://me@nas/s"},
      {"smb://me@nas/s", "smb://me@nas/s"},
      {"smb://nas/a:b@c", "smb://nas/a:b@c"},
      {"me@host:/export", "me@host:/export"},
      {"plain text", "plain text"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(withoutPassword(text), want) << text;
}
