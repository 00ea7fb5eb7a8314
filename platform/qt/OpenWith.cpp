/*
 * Answers which desktop applications can open a MIME type. Catalog::build scans the application
 * folders for .desktop entries and parses each mimeapps.list, recording a stat Stamp of every
 * folder and file it read. current rebuilds the shared, read-only catalogue when the locations or
 * any stamp changed, and Catalog::appsFor ranks entries from that snapshot. open turns a chosen
 * entry into a command line and launches it detached.
 */
#include "platform/qt/OpenWith.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <QString>
#include <QStringList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "platform/Launcher.h"
#include "platform/Paths.h"

namespace platform {

namespace {

constexpr std::string_view kOctetStream = "application/octet-stream";
// Files above 1 MiB are treated as unreadable.
constexpr size_t kMaxEntryBytes = 1 << 20;
// Subfolders are followed up to six levels below each application folder.
constexpr int kMaxDepth = 6;

using TypeLists = std::map<std::string, std::vector<std::string>, std::less<>>;

// What one mimeapps.list says.
struct Choices {
  // Each maps a canonical type to desktop IDs in the order the file lists them.
  TypeLists defaults, added, removed;
};

// A file or folder the catalogue was built from, as it was then.
struct Stamp {
  std::string path;
  // A missing path stamps as exists false with zeros, so its later appearance counts as a change.
  bool exists = false;
  int64_t mtimeNs = 0;
  int64_t size = 0;
  bool operator==(const Stamp&) const = default;
};

Stamp stampOf(const std::string& path) {
  Stamp s;
  s.path = path;
  struct stat st{};
  if (stat(path.c_str(), &st) == 0) {
    s.exists = true;
    s.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    s.size = st.st_size;
  }
  return s;
}

std::optional<std::string> readSmallFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[8192];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    // Over the cap the whole file counts as unreadable rather than being cut short.
    if (out.size() > kMaxEntryBytes) {
      close(fd);
      return std::nullopt;
    }
  }
  close(fd);
  return out;
}

// The canonical name of a type (aliases resolved); the text itself when the
// database does not know it.
std::string canonicalType(const QMimeDatabase& db, const std::string& type) {
  const QMimeType t = db.mimeTypeForName(QString::fromStdString(type));
  return t.isValid() ? t.name().toStdString() : type;
}

Choices parseChoices(std::string_view text, const QMimeDatabase& db) {
  Choices c;
  TypeLists* group = nullptr;
  for (const auto& rawLine : splitList(text, '\n')) {
    const std::string_view line = rawLine;
    if (line.front() == '#') continue;
    // Any other bracketed header sets group to null, so its lines are ignored until a known group
    // starts.
    if (line.front() == '[') {
      group = line == "[Default Applications]"   ? &c.defaults
              : line == "[Added Associations]"   ? &c.added
              : line == "[Removed Associations]" ? &c.removed
                                                 : nullptr;
      continue;
    }
    const size_t eq = line.find('=');
    if (!group || eq == std::string_view::npos) continue;
    // The key, trimmed; a key holding ";" names no type.
    const auto key = splitList(line.substr(0, eq), ';');
    if (key.size() != 1) continue;
    const std::string type = canonicalType(db, key.front());
    // A type repeated within a group appends to its list; text/plain=a.desktop;b.desktop; adds
    // a.desktop, then b.desktop.
    auto& ids = (*group)[type];
    for (auto& id : splitList(line.substr(eq + 1), ';')) ids.push_back(std::move(id));
  }
  return c;
}

// The first of LC_ALL, LC_MESSAGES and LANG that is set decides: a value starting with ru gives
// its own keys, and anything else, such as LANG=en_US.UTF-8, gives those of ru_RU.
std::vector<std::string> nameLanguages() {
  // The windows speak Russian; a Russian locale of the user refines it.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v) continue;
    if (std::string_view(v).starts_with("ru")) return localeKeys(v);
    break;
  }
  return localeKeys("ru_RU");
}

std::string absoluteEnv(const char* var, const std::string& fallback) {
  const char* v = std::getenv(var);
  return v && v[0] == '/' ? std::string(v) : fallback;
}

std::vector<std::string> absoluteList(const char* var, std::vector<std::string> fallback) {
  const char* v = std::getenv(var);
  if (!v || !*v) return fallback;
  std::vector<std::string> out;
  // A variable that is set but holds no absolute entry yields an empty list, not the fallback;
  // share:/opt/share gives just /opt/share.
  for (auto& d : splitList(v, ':'))
    if (d.front() == '/') out.push_back(std::move(d));
  return out;
}

void appendUnique(std::vector<std::string>& list, std::string item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(std::move(item));
}

}  // namespace

// Built once and then only read; callers hold it through a shared_ptr to const, so a rebuild
// replaces it without disturbing a caller still using the old one.
struct OpenWith::Catalog {
  Locations locations;
  std::unordered_map<std::string, DesktopAppRef> apps;  // usable entries by ID
  TypeLists listing;  // type -> IDs whose MimeType lists it, in precedence order
  std::vector<Choices> choices;  // one per mimeapps.list, highest precedence first
  std::vector<Stamp> stamps;

  bool isCurrent() const {
    // Any path whose existence, mtime or size now differs makes the catalogue stale.
    for (const auto& s : stamps)
      if (!(stampOf(s.path) == s)) return false;
    return true;
  }

  // IDs of entries in subfolders join the folder names with '-': kde/foo.desktop under an
  // application folder becomes kde-foo.desktop.
  void scanDir(const std::string& dir, const std::string& idPrefix, int depth,
               std::unordered_set<std::string>& seenIds, const std::vector<std::string>& languages,
               const QMimeDatabase& db) {
    // The folder is stamped even when it cannot be opened, so its creation or a change to its
    // entries triggers a rebuild.
    stamps.push_back(stampOf(dir));
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (const dirent* ent = readdir(d)) {
      const std::string_view n = ent->d_name;
      if (n != "." && n != "..") names.emplace_back(n);
    }
    closedir(d);
    // Sorted so that IDs and listing order do not depend on readdir order.
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
      const std::string path = dir + "/" + n;
      struct stat st{};
      if (stat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        if (depth < kMaxDepth) scanDir(path, idPrefix + n + "-", depth + 1, seenIds, languages, db);
        continue;
      }
      if (!S_ISREG(st.st_mode) || !std::string_view(n).ends_with(".desktop")) continue;
      const std::string id = idPrefix + n;
      // The first folder that has an ID decides it, whatever the entry says.
      if (!seenIds.insert(id).second) continue;
      stamps.push_back(stampOf(path));
      const auto text = readSmallFile(path);
      if (!text) continue;
      auto entry = DesktopEntry::parse(*text, languages);
      // A skipped entry keeps its ID in seenIds, so a folder of lower precedence cannot supply
      // that ID instead.
      if (!entry || entry->hidden || !entry->tryExecFound()) continue;
      entry->location = path;
      // An entry that cannot build a command line for a sample path is left out.
      if (!entry->argvFor("/")) continue;
      for (const auto& type : entry->mimeTypes) {
        auto& ids = listing[canonicalType(db, type)];
        // Two of the entry's types that share a canonical name would add the ID twice; this check
        // keeps one.
        if (ids.empty() || ids.back() != id) ids.push_back(id);
      }
      auto app = std::make_shared<DesktopApp>();
      app->id = id;
      app->title = entry->name;
      app->entry = std::move(*entry);
      apps.emplace(id, std::move(app));
    }
  }

  static std::shared_ptr<const Catalog> build(const Locations& where) {
    auto c = std::make_shared<Catalog>();
    c->locations = where;
    const QMimeDatabase db;
    const auto languages = nameLanguages();
    std::unordered_set<std::string> seenIds;
    // Folders are scanned in precedence order and share seenIds, so the first folder with an ID
    // wins.
    for (const auto& dir : where.applicationDirs) c->scanDir(dir, "", 0, seenIds, languages, db);
    for (const auto& file : where.mimeappsFiles) {
      c->stamps.push_back(stampOf(file));
      const auto text = readSmallFile(file);
      // An unreadable file still adds an empty Choices, keeping each index in choices equal to its
      // index in mimeappsFiles.
      c->choices.push_back(text ? parseChoices(*text, db) : Choices{});
    }
    return c;
  }

  // Whether a mimeapps.list of precedence up to `upTo` removes id for type.
  bool removed(const std::string& type, const std::string& id, size_t upTo) const {
    // Files with an index up to upTo count; appsFor passes choices.size() for MimeType listings,
    // so every file's removals apply.
    for (size_t k = 0; k <= upTo && k < choices.size(); ++k) {
      const auto it = choices[k].removed.find(type);
      if (it != choices[k].removed.end() && std::find(it->second.begin(), it->second.end(), id) != it->second.end())
        return true;
    }
    return false;
  }

  std::vector<DesktopAppRef> appsFor(const std::string& mimeType) const {
    const QMimeDatabase db;
    // The chain is the canonical type followed by its ancestors as Qt lists them, without
    // duplicates or application/octet-stream.
    std::vector<std::string> chain{canonicalType(db, mimeType)};
    const QMimeType t = db.mimeTypeForName(QString::fromStdString(chain.front()));
    if (t.isValid())
      for (const QString& parent : t.allAncestors()) {
        std::string p = parent.toStdString();
        if (p != kOctetStream) appendUnique(chain, std::move(p));
      }

    std::vector<DesktopAppRef> out;
    std::unordered_set<std::string> taken;
    const auto take = [&](const std::string& id) {
      const auto it = apps.find(id);
      // Returns false for an ID not in the catalogue or already taken, so each app appears once.
      if (it == apps.end() || !taken.insert(id).second) return false;
      out.push_back(it->second);
      return true;
    };
    const auto listed = [](const TypeLists& lists, const std::string& type) -> const std::vector<std::string>* {
      const auto it = lists.find(type);
      return it == lists.end() ? nullptr : &it->second;
    };

    // The default: the first usable one named for the type, else for the
    // nearest parent that has one.
    bool haveDefault = false;
    for (const auto& type : chain) {
      // For each type, files are tried in precedence order, and the first known ID not removed by
      // that file or a higher one wins. With no default for text/x-csrc but one for its ancestor
      // text/plain, the text/plain default comes first.
      for (size_t k = 0; k < choices.size() && !haveDefault; ++k)
        if (const auto* ids = listed(choices[k].defaults, type))
          for (const auto& id : *ids)
            if (!removed(type, id, k) && take(id)) {
              haveDefault = true;
              break;
            }
      if (haveDefault) break;
    }
    // Then, for each type in the chain, added associations come before MimeType listings; take
    // drops anything already in out.
    for (const auto& type : chain) {
      for (size_t k = 0; k < choices.size(); ++k)
        if (const auto* ids = listed(choices[k].added, type))
          for (const auto& id : *ids)
            if (!removed(type, id, k)) take(id);
      if (const auto* ids = listed(listing, type))
        for (const auto& id : *ids)
          if (!removed(type, id, choices.size())) take(id);
    }
    return out;
  }
};

// mimeappsFiles runs over the config home, the config folders, then the application folders. In
// each, desktop-specific lists come before mimeapps.list: XDG_CURRENT_DESKTOP=KDE:GNOME gives
// kde-mimeapps.list, gnome-mimeapps.list, then mimeapps.list.
OpenWith::Locations OpenWith::locationsFromEnvironment() {
  const std::string home = homeDir();
  const std::string dataHome = absoluteEnv("XDG_DATA_HOME", home + "/.local/share");
  const std::string configHome = absoluteEnv("XDG_CONFIG_HOME", home + "/.config");
  const auto dataDirs = absoluteList("XDG_DATA_DIRS", {"/usr/local/share", "/usr/share"});
  const auto configDirs = absoluteList("XDG_CONFIG_DIRS", {"/etc/xdg"});
  std::vector<std::string> desktops;
  if (const char* v = std::getenv("XDG_CURRENT_DESKTOP"))
    for (auto& d : splitList(v, ':')) {
      std::transform(d.begin(), d.end(), d.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
      desktops.push_back(std::move(d));
    }

  Locations l;
  appendUnique(l.applicationDirs, dataHome + "/applications");
  for (const auto& d : dataDirs) appendUnique(l.applicationDirs, d + "/applications");

  std::vector<std::string> listDirs{configHome};
  listDirs.insert(listDirs.end(), configDirs.begin(), configDirs.end());
  listDirs.insert(listDirs.end(), l.applicationDirs.begin(), l.applicationDirs.end());
  for (const auto& dir : listDirs) {
    for (const auto& desktop : desktops) appendUnique(l.mimeappsFiles, dir + "/" + desktop + "-mimeapps.list");
    appendUnique(l.mimeappsFiles, dir + "/mimeapps.list");
  }
  return l;
}

OpenWith::OpenWith() = default;
// Fixed locations replace the environment lookup in current.
OpenWith::OpenWith(Locations fixed) : fixed_(std::move(fixed)) {}
OpenWith::~OpenWith() = default;

std::string OpenWith::mimeTypeFor(std::string_view name, bool isDir) {
  if (isDir) return "inode/directory";
  const QMimeDatabase db;
  // The extension match reads only the name.
  const QMimeType t = db.mimeTypeForFile(QString::fromUtf8(name.data(), qsizetype(name.size())),
                                         QMimeDatabase::MatchExtension);
  // Names with no known extension give application/octet-stream.
  return t.isValid() ? t.name().toStdString() : std::string(kOctetStream);
}

std::shared_ptr<const OpenWith::Catalog> OpenWith::current() {
  // mu_ keeps concurrent callers from building or swapping the catalogue at the same time.
  std::lock_guard lk(mu_);
  // The environment is read again on each call, so a changed XDG variable leads to a rebuild.
  const Locations where = fixed_ ? *fixed_ : locationsFromEnvironment();
  if (!catalog_ || !(catalog_->locations == where) || !catalog_->isCurrent()) catalog_ = Catalog::build(where);
  return catalog_;
}

// The temporary shared_ptr keeps the snapshot alive for the whole call.
std::vector<DesktopAppRef> OpenWith::appsFor(const std::string& mimeType) { return current()->appsFor(mimeType); }

std::string OpenWith::open(const DesktopApp& app, const std::string& path) {
  const auto argv = app.entry.argvFor(path);
  // An entry that yields no command gives an error text led by the app's title instead of a
  // launch.
  if (!argv) return app.title + ": " + errorText(EINVAL);
  return launchDetached(*argv);
}

}  // namespace platform
