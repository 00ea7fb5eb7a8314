#pragma once
// A temporary folder for one test, removed with everything in it at the end.
// It lives under the build tree, not /tmp, because the scanner's exclusion
// rules skip /tmp.
#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
  // Writes a file (creating parent folders).
  void write(const std::string& rel, const std::string& content = "") const;
  void mkdir(const std::string& rel) const;

 private:
  std::string path_;
};

std::string readFile(const std::string& path);

// The folder of the running test program, in the build tree: what tests
// keep between runs lies below it, whichever folder they were started from.
std::string testProgramDir();

// The folder every TempDir lies in (below the build tree unless
// VANTREL_TEST_TMP names another), created when missing, symbolic links
// resolved.
std::string testTmpBase();
