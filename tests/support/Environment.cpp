// Keeps the tests away from the user's own settings and support folder: the
// settings store and the support folder resolve below the build tree, and
// the test folders are scanned even when the build tree lies under /tmp.
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "indexing/Exclusions.h"
#include "support/TempDir.h"

namespace {
struct PrivateHome {
  PrivateHome() {
    char buf[4096];
    // One home per test program: CTest runs the programs side by side from
    // the same folder, and a shared settings file would let one program's
    // writes land in another's checks.
    std::string program = "tests";
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
      program.assign(buf, static_cast<size_t>(n));
      program = program.substr(program.find_last_of('/') + 1);
    }
    const std::string base = testProgramDir() + "/test-home/" + program;
    setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
    // A checkout under /tmp puts every fixture below a system path that
    // scans skip; the fixtures must be scanned wherever they lie.
    Scanner::setFixtureRootForTesting(testTmpBase());
  }
} privateHome;
}  // namespace
