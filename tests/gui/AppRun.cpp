/*
 * Builds a small test tree in a temporary folder, scans it into an index and saves that index as a
 * snapshot file, then prepares an environment that points a started program at private config,
 * data and runtime folders, the snapshot and a report file. ReportFile::read parses that report,
 * which the program writes, back into head values and table rows so a test can poll it.
 */
#include "gui/AppRun.h"

#include <sys/stat.h>

#include <QFile>

#include "indexing/Scanner.h"
#include "indexing/Snapshot.h"

AppRun::AppRun(const std::vector<std::string>& files) {
  for (const auto& f : files) dir.write("tree/" + f, "x");
  Volume v;
  v.id = v.mount = tree();
  v.name = "tree";
  // Fixed path rules are switched off so that a tree below an excluded folder is still scanned.
  Scanner::setFixedPathRulesForTesting(false);
  FileIndex index;
  Scanner::scanVolumes(index, {v}, {}, 4, {});
  snapshot = dir / "index.vtr";
  Snapshot::save(index, snapshot);

  for (const char* sub : {"config", "data", "run"}) dir.mkdir(sub);
  // The runtime folder has to be private to the user, or the program will not use it for its lock
  // and socket.
  chmod((dir / "run").c_str(), 0700);
  report = QString::fromStdString(dir / "report.txt");
  env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("XDG_CONFIG_HOME", QString::fromStdString(dir / "config"));
  env.insert("XDG_DATA_HOME", QString::fromStdString(dir / "data"));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir / "run"));
  env.insert("VNT_INDEX", QString::fromStdString(snapshot));
  env.insert("VNT_REPORT", report);
}

ReportFile ReportFile::read(const QString& path) {
  ReportFile r;
  QFile f(path);
  // A report that cannot be opened gives an empty ReportFile, whose operator[] answers "" for
  // every key.
  if (!f.open(QIODevice::ReadOnly)) return r;
  bool inRows = false;
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (line.isEmpty()) continue;
    if (inRows) {
      r.rows.push_back(QString::fromUtf8(line).split('\t'));
      continue;
    }
    const auto eq = line.indexOf('=');
    // Splits at the first '='; "status=a=b" gives key "status" and value "a=b". A line without '='
    // gets indexOf -1, so the whole line is both key and value.
    r.head[line.left(eq).toStdString()] = line.mid(eq + 1).toStdString();
    // After the "rows=" line, every further non-empty line is a table row with one cell per tab.
    inRows = line.startsWith("rows=");
  }
  return r;
}
