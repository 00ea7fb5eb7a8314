#pragma once
// Starting the real program in a test: a saved index of a small tree under
// the build tree, private XDG folders and the window's text report.
#include <QProcessEnvironment>
#include <QString>

#include <QStringList>

#include <map>
#include <string>
#include <vector>

#include "support/TempDir.h"

class AppRun {
 public:
  // Writes the files below tree/ (relative paths) and saves their index as
  // the program's snapshot (VNT_INDEX).
  explicit AppRun(const std::vector<std::string>& files);

  TempDir dir;
  std::string snapshot;   // the saved index
  QString report;         // VNT_REPORT
  QProcessEnvironment env;  // xcb, the private folders, VNT_INDEX, VNT_REPORT

  std::string tree(const std::string& rel = {}) const { return rel.empty() ? dir / "tree" : dir / ("tree/" + rel); }
};

// The window's text report (VNT_REPORT) as last written: its head lines
// ("query", "status", "folder", "rows"...) and its rows, one cell per column.
struct ReportFile {
  std::map<std::string, std::string> head;
  std::vector<QStringList> rows;

  static ReportFile read(const QString& path);
  std::string operator[](const std::string& key) const {
    const auto it = head.find(key);
    return it == head.end() ? std::string() : it->second;
  }
};
