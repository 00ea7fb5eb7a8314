#pragma once
// Mounting a network share the user asked for. The desktop's virtual file
// system mounts it ("gio mount" with the address as its one argument: no
// shell, standard input closed, so a share that wants a password fails at
// once instead of waiting for a terminal); when gio is missing or fails,
// the desktop's handler of the address gets it (the file manager mounts the
// share and asks for what it needs). Nothing waits for the mount: a share
// that appears is shown when the page is next built.
#include <string>

namespace Mounter {

// address: a checked "smb://" address without a password
// (platform::NetworkAddress::mountableSmb). Main thread.
void mount(const std::string& address);

}  // namespace Mounter
