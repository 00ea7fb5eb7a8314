// The "open with" catalogue against a private set of applications folders
// and mimeapps.list files, and a real launch of a recording program.
#include "platform/qt/OpenWith.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/FileUri.h"
#include "support/ArgvRecorder.h"
#include "support/TempDir.h"

namespace {

// A path as one quoted Exec argument inside a .desktop file: the quoting
// rule's escapes, then the file's own string escapes.
std::string execQuoted(const std::string& path) {
  // Two layers of escaping build the Exec text. The quoting rule puts a backslash before a
  // backslash, quote, backquote or dollar sign. The desktop file's string escaping then doubles
  // every backslash again. So /a\b is written as "/a\\\\b" and /a$b as "/a\\$b".
  std::string out = "\"";
  for (const char c : path) {
    if (c == '\\')
      out += "\\\\\\\\";
    else if (c == '"' || c == '`' || c == '$')
      out += std::string("\\\\") + c;
    else
      out += c;
  }
  return out + "\"";
}

// Writes a minimal Application entry. extra is added as it stands after the MimeType line, so each
// extra key must end with its own newline. mime is written as given, so an empty string gives an
// entry that declares no types.
void writeApp(const TempDir& root, const std::string& rel, const std::string& name, const std::string& exec,
              const std::string& mime, const std::string& extra = "") {
  root.write(rel, "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\nMimeType=" + mime +
                      "\n" + extra);
}

// Moves a file's or folder's times far from now, so a change is seen even
// when it falls in the same clock tick as the last look.
void touchLater(const std::string& path, int seconds) {
  // Sets both the access time and the modification time to the old modification time plus the
  // offset, with zero nanoseconds. A failing QVERIFY returns from this helper and marks the test
  // failed.
  struct stat st{};
  QVERIFY(stat(path.c_str(), &st) == 0);
  const timespec times[2] = {{st.st_mtim.tv_sec + seconds, 0}, {st.st_mtim.tv_sec + seconds, 0}};
  QVERIFY(utimensat(AT_FDCWD, path.c_str(), times, 0) == 0);
}

// Keeps the catalogue's order, because the tests compare ranked lists.
QStringList ids(const std::vector<platform::DesktopAppRef>& apps) {
  QStringList out;
  for (const auto& a : apps) out << QString::fromStdString(a->id);
  return out;
}

class Env {
 public:
  // Only the first set of a variable records its earlier value, so setting it twice still restores
  // the value from before this object existed.
  void set(const char* var, const std::string& value) {
    if (!saved_.contains(var)) {
      const char* old = getenv(var);
      saved_.insert(var, old ? std::optional<std::string>(old) : std::nullopt);
    }
    setenv(var, value.c_str(), 1);
  }
  // Puts each recorded variable back when the object goes out of scope, and unsets the ones that
  // had no value before.
  ~Env() {
    for (auto it = saved_.begin(); it != saved_.end(); ++it) {
      if (it.value())
        setenv(it.key().toUtf8().constData(), it.value()->c_str(), 1);
      else
        unsetenv(it.key().toUtf8().constData());
    }
  }

 private:
  QMap<QString, std::optional<std::string>> saved_;
};

}  // namespace

class OpenWithTest : public QObject {
  Q_OBJECT

 private slots:
  void typeComesFromTheNameAlone() {
    using platform::OpenWith;
    // Extensions match whatever their case, bytes that are not UTF-8 do not stop the lookup, a
    // name without an extension falls back to application/octet-stream, and the directory flag
    // wins over a .pdf name.
    QCOMPARE(OpenWith::mimeTypeFor("main.c", false), std::string("text/x-csrc"));
    QCOMPARE(OpenWith::mimeTypeFor("PHOTO.JPG", false), std::string("image/jpeg"));
    QCOMPARE(OpenWith::mimeTypeFor("a b\xff.png", false), std::string("image/png"));
    QCOMPARE(OpenWith::mimeTypeFor("no-extension", false), std::string("application/octet-stream"));
    QCOMPARE(OpenWith::mimeTypeFor("Docs.pdf", true), std::string("inode/directory"));
    // Only the name: a file of that name here, whatever it holds, changes nothing.
    TempDir dir;
    dir.write("looks-like.txt", "%PDF-1.4\n");
    // The file begins with a PDF signature, yet its .txt name alone decides the type.
    QCOMPARE(OpenWith::mimeTypeFor(dir / "looks-like.txt", false), std::string("text/plain"));
  }

  void rankingFollowsTheChoicesAndLeavesOutWhatCannotOpen() {
    TempDir t;
    // The home folder is listed before the system folder, so an entry of the same name there
    // replaces the system copy (viewer.desktop) or hides it (hidden-by-user.desktop).
    const std::string home = t / "home/applications", sys = t / "sys/applications";
    // The system's entries.
    writeApp(t, "sys/applications/editor.desktop", "Editor", "editor %U", "text/plain;");
    writeApp(t, "sys/applications/viewer.desktop", "System Viewer", "viewer %f", "text/x-csrc;");
    writeApp(t, "sys/applications/ide.desktop", "IDE", "ide --open %F", "text/x-csrc;text/plain;");
    writeApp(t, "sys/applications/kde/sub.desktop", "Sub & Co", "sub %u", "text/x-csrc;");
    writeApp(t, "sys/applications/added-only.desktop", "Added", "added %f", "");
    writeApp(t, "sys/applications/removed.desktop", "Removed", "removed %f", "text/x-csrc;");
    writeApp(t, "sys/applications/hidden-by-user.desktop", "Hidden", "hidden %f", "text/plain;");
    writeApp(t, "sys/applications/notry.desktop", "NoTry", "notry %f", "text/x-csrc;",
             "TryExec=/nonexistent/notry\n");
    writeApp(t, "sys/applications/shell.desktop", "Shell", "sh -c \"cat %f\"", "text/x-csrc;");
    writeApp(t, "sys/applications/nofile.desktop", "NoFile", "nofile --new", "text/x-csrc;");
    writeApp(t, "sys/applications/hexedit.desktop", "Hex", "hex %f", "application/octet-stream;");
    writeApp(t, "sys/applications/gz.desktop", "Archiver", "ark %f", "application/x-gzip;");
    writeApp(t, "sys/applications/folders.desktop", "Files", "files %U", "inode/directory;");
    t.write("sys/applications/link.desktop", "[Desktop Entry]\nType=Link\nURL=https://example.org\n");
    t.write("sys/applications/mimeapps.list",
            "[Default Applications]\ntext/x-csrc=viewer.desktop\ntext/plain=ide.desktop\n");
    // The user's: an override of one entry, a hidden copy of another, choices.
    writeApp(t, "home/applications/viewer.desktop", "Viewer", "viewer --user %f", "text/x-csrc;",
             "Name[ru]=Просмотр\n");
    t.write("home/applications/hidden-by-user.desktop", "[Desktop Entry]\nHidden=true\n");
    t.write("config/mimeapps.list",
            "[Default Applications]\n"
            "text/x-csrc=missing.desktop;ide.desktop;\n"
            "[Added Associations]\n"
            "text/x-csrc=added-only.desktop;removed.desktop;\n"
            "[Removed Associations]\n"
            "text/x-csrc=removed.desktop;\n");

    // The first list gives the application folders by priority, and the second gives the mimeapps
    // files with the user's first.
    platform::OpenWith catalog({{home, sys}, {t / "config/mimeapps.list", sys + "/mimeapps.list"}});
    const auto apps = catalog.appsForFile("main.c", false);
    // Ranking for text/x-csrc starts with the user default. missing.desktop has no entry and is
    // skipped, so ide.desktop comes first. Next is the added association added-only.desktop,
    // although its own MimeType is empty. Then come the system default viewer.desktop and
    // kde/sub.desktop, whose id gets its subfolder as a "kde-" prefix. editor.desktop comes last,
    // reached through text/plain. removed, hidden-by-user, notry (TryExec missing), shell (%f
    // inside a quoted argument), nofile (no file field code) and hexedit are absent.
    QCOMPARE(ids(apps), QStringList({"ide.desktop", "added-only.desktop", "viewer.desktop", "kde-sub.desktop",
                                     "editor.desktop"}));
    QCOMPARE(apps[2]->title, std::string("Просмотр"));
    // The user copy's Exec is used, and %f becomes the single path as an argument of its own.
    QCOMPARE(apps[2]->entry.argvFor("/x/main.c"), (std::optional<std::vector<std::string>>{{"viewer", "--user",
                                                                                           "/x/main.c"}}));
    QCOMPARE(apps[3]->title, std::string("Sub & Co"));

    // The system's default serves where the user names none; aliases meet.
    QCOMPARE(ids(catalog.appsFor("text/plain")), QStringList({"ide.desktop", "editor.desktop"}));
    QCOMPARE(ids(catalog.appsForFile("notes.gz", false)), QStringList({"gz.desktop"}));
    QCOMPARE(ids(catalog.appsForFile("backup.tar.gz", false)), QStringList({"gz.desktop"}));  // through its parent
    QCOMPARE(ids(catalog.appsForFile("Docs", true)), QStringList({"folders.desktop"}));
    // A name with no extension maps to application/octet-stream, so only the entry that declares
    // that type is offered.
    QCOMPARE(ids(catalog.appsForFile("blob", false)), QStringList({"hexedit.desktop"}));
  }

  void twentyApplicationsComeInAStableOrder() {
    TempDir t;
    QStringList expected;
    for (int i = 1; i <= 20; ++i) {
      // Zero-padded ids make name order match number order, so the expected list is also the
      // creation order.
      const std::string id = QString::asprintf("app%02d.desktop", i).toStdString();
      writeApp(t, "apps/" + id, "App " + std::to_string(i), "app" + std::to_string(i) + " %f", "image/png;");
      expected << QString::fromStdString(id);
    }
    platform::OpenWith catalog({{t / "apps"}, {}});
    const auto apps = catalog.appsForFile("photo.png", false);
    // All twenty come back, because appsForFile does not apply the menuLimit of 12.
    QCOMPARE(ids(apps), expected);
    QCOMPARE(platform::OpenWith::menuLimit, size_t(12));
  }

  void changesAreReadAgain() {
    TempDir t;
    writeApp(t, "apps/a.desktop", "A", "a %f", "text/plain;");
    // The mimeapps.list named here does not exist yet. The catalogue works without it and picks it
    // up once it is written below.
    platform::OpenWith catalog({{t / "apps"}, {t / "mimeapps.list"}});
    QCOMPARE(ids(catalog.appsFor("text/plain")), QStringList({"a.desktop"}));
    // A handle from the first read, kept to show that a later reread leaves it untouched.
    const auto held = catalog.appsFor("text/plain").front();

    writeApp(t, "apps/b.desktop", "B", "b %f", "text/plain;");
    // Adding a file changes the folder's time, but this can fall in the same tick as the first
    // read. Pushing the time ten seconds ahead makes the change visible.
    touchLater(t / "apps", 10);
    QCOMPARE(ids(catalog.appsFor("text/plain")), QStringList({"a.desktop", "b.desktop"}));

    writeApp(t, "apps/a.desktop", "A renamed", "a %f", "text/plain;");
    // Rewriting an existing entry changes that file's time but not the folder's, so the file
    // itself is pushed, further ahead than the folder.
    touchLater(t / "apps/a.desktop", 20);
    QCOMPARE(catalog.appsFor("text/plain").front()->title, std::string("A renamed"));
    QCOMPARE(held->title, std::string("A"));  // what a menu holds stays usable

    // The file is new, so its default b.desktop now ranks ahead of a.desktop.
    t.write("mimeapps.list", "[Default Applications]\ntext/plain=b.desktop\n");
    QCOMPARE(ids(catalog.appsFor("text/plain")), QStringList({"b.desktop", "a.desktop"}));
  }

  void locationsComeFromTheEnvironment() {
    Env env;
    // HOME matters here only as the fallback for config, because XDG_CONFIG_HOME is set to a
    // relative path.
    env.set("HOME", "/h");
    env.set("XDG_DATA_HOME", "/dh");
    env.set("XDG_DATA_DIRS", "/d1:relative:/d2:/d1");
    env.set("XDG_CONFIG_HOME", "relative-is-ignored");
    env.set("XDG_CONFIG_DIRS", "/c1");
    env.set("XDG_CURRENT_DESKTOP", "GNOME:Unity");
    const auto l = platform::OpenWith::locationsFromEnvironment();
    // The relative entry is dropped and the repeated /d1 is kept once, at its first place. The
    // data home comes first.
    QCOMPARE(l.applicationDirs, (std::vector<std::string>{"/dh/applications", "/d1/applications", "/d2/applications"}));
    std::vector<std::string> lists;
    // The expected list starts with HOME/.config, because the relative XDG_CONFIG_HOME is ignored.
    // XDG_CONFIG_DIRS and each applications folder follow. In every folder the lowercased desktop
    // names give gnome- and unity-prefixed lists ahead of plain mimeapps.list, which makes 5 × 3 =
    // 15 paths.
    for (const std::string dir : {"/h/.config", "/c1", "/dh/applications", "/d1/applications", "/d2/applications"})
      for (const std::string file : {"gnome-mimeapps.list", "unity-mimeapps.list", "mimeapps.list"})
        lists.push_back(dir + "/" + file);
    QCOMPARE(l.mimeappsFiles, lists);
  }

  void launchHandsEachOddNameOverExactly() {
    TempDir t;
    t.mkdir("bin");
    // The recorder sits in bin and reports, through wait(), the arguments and process id of each
    // run.
    ArgvRecorder rec(t / "bin");
    // Three entries run the same recorder: one with a path (%f), one with a file URI list (%U),
    // and one marked to run in a terminal.
    writeApp(t, "apps/by-path.desktop", "By path", execQuoted(rec.program()) + " %f", "text/plain;");
    writeApp(t, "apps/by-uri.desktop", "By URI", execQuoted(rec.program()) + " --uri %U", "text/plain;");
    writeApp(t, "apps/in-terminal.desktop", "In terminal", execQuoted(rec.program()) + " %f", "text/plain;",
             "Terminal=true\n");
    platform::OpenWith catalog({{t / "apps"}, {}});
    const auto apps = catalog.appsFor("text/plain");
    QCOMPARE(ids(apps), QStringList({"by-path.desktop", "by-uri.desktop", "in-terminal.desktop"}));

    // Names with spaces, quotes, shell characters, a newline, a leading dash, bytes that are not
    // UTF-8 and a wildcard. None of these files is created.
    const std::vector<std::string> odd = {
        "a b.txt", "q\"uote", "semi;colon", "pi|pe", "$(touch pwned)", "`touch pwned2`", "line\nfeed",
        "-rf",     "\xff\xfe not utf-8", "it's", "back\\slash", "*"};
    for (const auto& name : odd) {
      const std::string path = t / "files/" + name;
      // An empty string is the result the test expects from a launch. Each run must show the path
      // unchanged, as exactly one argument.
      QCOMPARE(platform::OpenWith::open(*apps[0], path), std::string());
      auto run = rec.wait();
      QVERIFY(run);
      QCOMPARE(run->args, std::vector<std::string>{path});
      QCOMPARE(platform::OpenWith::open(*apps[1], path), std::string());
      run = rec.wait();
      QVERIFY(run);
      QCOMPARE(run->args, (std::vector<std::string>{"--uri", platform::fileUri(path)}));
      // Waits until the second run's process has ended before the next name is tried.
      QVERIFY(waitUntilGone(run->pid));
    }
    QVERIFY(access((t / "bin/pwned").c_str(), F_OK) != 0);

    // A terminal entry runs under x-terminal-emulator -e; here that is the recorder too.
    QVERIFY(symlink("rec.sh", (t / "bin/x-terminal-emulator").c_str()) == 0);
    Env env;
    const char* path = getenv("PATH");
    // bin goes first on PATH so x-terminal-emulator is found there, with a basic default when PATH
    // is unset. Env restores PATH when the test ends.
    env.set("PATH", t / "bin:" + (path ? path : "/usr/bin:/bin"));
    QCOMPARE(platform::OpenWith::open(*apps[2], t / "a b"), std::string());
    const auto run = rec.wait();
    QVERIFY(run);
    // The terminal gets -e followed by the entry's own argv, and the path is still one argument.
    QCOMPARE(run->args, (std::vector<std::string>{"-e", rec.program(), t / "a b"}));
  }
};

QTEST_GUILESS_MAIN(OpenWithTest)
#include "OpenWith_test.moc"
