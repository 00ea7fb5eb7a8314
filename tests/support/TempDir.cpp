/*
 * Finds the test program's folder through /proc/self/exe and builds the temporary base below it,
 * unless VANTREL_TEST_TMP names another. Each TempDir makes a unique folder there with mkdtemp and
 * resolves links in its path. On destruction it restores permissions, then deletes the folder
 * bottom up.
 */
#include "support/TempDir.h"

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/Paths.h"

std::string testProgramDir() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  // Falls back to the working folder when the link cannot be read, and to "." when that fails too.
  if (n <= 0) return getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
  const std::string program(buf, static_cast<size_t>(n));
  return program.substr(0, program.find_last_of('/'));
}

std::string testTmpBase() {
  std::string base;
  // An empty value counts as unset.
  if (const char* b = getenv("VANTREL_TEST_TMP"); b && *b) {
    base = b;
  } else {
    base = testProgramDir() + "/test-tmp";
  }
  platform::makeDirs(base, 0755);
  char real[4096];
  return realpath(base.c_str(), real) ? std::string(real) : base;
}

TempDir::TempDir() {
  const std::string base = testTmpBase();
  std::string tmpl = base + "/t-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  char real[4096];
  path_ = realpath(tmpl.c_str(), real) ? real : tmpl;
}

TempDir::~TempDir() {
  // Give back permissions the test may have taken away, then remove.
  // Each pass opens one more level of folders a test made unreadable.
  for (int pass = 0; pass < 4; ++pass)
    nftw(path_.c_str(), [](const char* p, const struct stat* st, int type, FTW*) {
      // FTW_DNR marks folders nftw could not read; adding owner rwx to the kept bits lets the next
      // pass enter them, and FTW_PHYS keeps links from leading out of the tree.
      if (type == FTW_D || type == FTW_DNR) chmod(p, (st->st_mode & 07777) | 0700);
      return 0;
    }, 64, FTW_PHYS);
  // FTW_DEPTH visits contents before their folder, so remove() finds each folder empty.
  nftw(path_.c_str(), [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); }, 64,
       FTW_DEPTH | FTW_PHYS);
}

void TempDir::write(const std::string& rel, const std::string& content) const {
  const std::string full = path_ + "/" + rel;
  // path_ always holds a slash, so this cuts off the file name: "a/b.txt" creates path_/a.
  const auto slash = full.find_last_of('/');
  platform::makeDirs(full.substr(0, slash), 0755);
  std::ofstream(full, std::ios::binary) << content;
}

void TempDir::mkdir(const std::string& rel) const { platform::makeDirs(path_ + "/" + rel, 0755); }

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
