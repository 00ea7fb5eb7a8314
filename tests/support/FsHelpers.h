#pragma once
// Small file-system helpers for the tests of the file operations: names in a
// folder, user attributes, a rival that takes a name just before it is
// created, and a child process with a private tmpfs of its own.
#include <functional>
#include <set>
#include <string>

#include "platform/FileOps.h"

namespace fstest {

// The names in a folder, without "." and "..".
std::set<std::string> names(const std::string& dir);
// Hidden temporary names left in a folder by a copy.
bool hasTemporary(const std::string& dir);

bool setAttr(const std::string& path, const std::string& name, const std::string& value);
std::string getAttr(const std::string& path, const std::string& name);
std::string readLink(const std::string& path);
void setTimes(const std::string& path, long seconds);

// The seams of the file operations, installed; the helpers below and tests
// switch its parts and put them back.
platform::FileOpsSeams& seams();

// While it lives, the first creation of any of the watched names (in any
// folder) is beaten by a file of ours holding "rival".
class Rival {
 public:
  explicit Rival(std::set<std::string> watched);
  ~Rival();
  int taken() const { return taken_; }

 private:
  std::set<std::string> watched_;
  int taken_ = 0;
};

// While it lives, moves act as if they crossed file systems. Both helpers
// may live at the same time.
class CrossDevice {
 public:
  CrossDevice();
  ~CrossDevice();
};

// Runs body in a forked child; returns its exit status, or 100 + the signal
// that ended it.
int inChild(const std::function<int()>& body);

// Runs body in a forked child that has its own mount namespace with a tmpfs
// mounted on `dir` (extra mount options such as "size=64k" after the mode).
// Returns body's result, or -1 when no private mount can be made here (the
// caller skips).
int inPrivateTmpfs(const std::string& dir, const std::function<int()>& body, const std::string& options = {});

// Runs body in a forked child; returns its exit status (body's result).
int inChild(const std::function<int()>& body);

}  // namespace fstest
