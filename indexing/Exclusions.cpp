/*
 * Decides which folder names and paths the scanner leaves out. Fixed rules (system folders, the
 * home cache, a support folder under the data home, the user's trashes) and the user's stored name
 * and path lists are combined into one immutable ExclusionRules, built by RulesBuilder and cached
 * in the process-wide UserRules until the lists, the home folder or $XDG_DATA_HOME change. Names
 * and paths are compared in NFC: the lists are normalised once when loaded, and queries only when
 * they need it. Free functions wrap ExclusionRules::current for one-off questions, and the testing
 * setters drop the cached set so the next current() rebuilds it.
 */
#include "indexing/Exclusions.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "indexing/UserRules.h"
#include "platform/Defaults.h"
#include "platform/Text.h"

namespace Scanner {

namespace {

// ASCII text is always already NFC, so this test lets needsNfc skip ICU for most names.
bool isAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Null when ICU cannot supply the NFC instance; callers then treat every text as needing no
// change. ICU owns the instance, so it is never deleted here.
const icu::Normalizer2* nfcNormalizer() {
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(err);
  return U_SUCCESS(err) ? n : nullptr;
}

// Canonically equivalent texts (a precomposed letter and its decomposed
// form) must compare equal, so names and paths are compared in NFC. Most
// texts already are, and are then used as they stand without a copy; texts
// that are not valid UTF-8 are compared as bytes.
bool needsNfc(std::string_view s) {
  if (isAscii(s) || !platform::isValidUtf8(s)) return false;
  const icu::Normalizer2* n = nfcNormalizer();
  if (!n) return false;
  UErrorCode err = U_ZERO_ERROR;
  // An ICU error counts as already normalised, so the text is compared as it stands.
  const bool ok = n->isNormalizedUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), err);
  return U_SUCCESS(err) && !ok;
}

std::string nfc(std::string_view s) {
  if (!needsNfc(s)) return std::string(s);
  UErrorCode err = U_ZERO_ERROR;
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  // needsNfc returned true only after getting a non-null normaliser, so this call cannot see null.
  const icu::UnicodeString out = nfcNormalizer()->normalize(u, err);
  if (U_FAILURE(err)) return std::string(s);
  std::string r;
  out.toUTF8String(r);
  return r;
}

// The shared state behind current(). names and paths are replaced whole, never edited, so a
// pointer already handed out keeps its contents. generation counts reloads, and cachedGeneration
// starts at all ones so that it matches no count.
struct UserRules {
  std::mutex mu;
  std::shared_ptr<const NameSet> names = std::make_shared<NameSet>();
  std::shared_ptr<const std::vector<std::string>> paths = std::make_shared<std::vector<std::string>>();
  uint64_t generation = 0;
  // The last rule set built, reused while neither the lists nor the home
  // folder changed.
  std::shared_ptr<const ExclusionRules> cached;
  std::string cachedHome;
  std::string cachedDataHome;  // $XDG_DATA_HOME as it was
  uint64_t cachedGeneration = ~uint64_t{0};
};

UserRules& userRules() {
  // Never destroyed, so it stays usable while other statics are torn down at exit.
  static UserRules* r = new UserRules;
  return *r;
}

std::atomic<platform::Defaults*> testDefaults{nullptr};
// When false, build returns rules holding only the user lists and the exempt root.
std::atomic<bool> fixedRulesOn{true};
// Guarded by userRules().mu.
std::string& fixtureRoot() {
  static std::string* r = new std::string;
  return *r;
}


// "exact or below" on texts: P equals R, or P begins with R followed by "/".
bool atOrBelow(std::string_view p, std::string_view r) {
  // For example, with R "/tmp": "/tmp" and "/tmp/x" match but "/tmpx" does not. R "/" matches only
  // "/" itself, because the character after it is not '/'.
  return p.size() >= r.size() && p.compare(0, r.size(), r) == 0 && (p.size() == r.size() || p[r.size()] == '/');
}

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// $XDG_DATA_HOME when it holds an absolute path, else the home folder's
// .local/share: where our support folder and the home trash live.
std::string dataHomeFor(const std::string& home) {
  // A relative value is ignored. Trailing slashes are trimmed, but a lone "/" is kept.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/') {
    std::string d = x;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    return d;
  }
  return home + "/.local/share";
}

}  // namespace

struct RulesBuilder {
  static std::shared_ptr<const ExclusionRules> build(std::string_view homeIn, std::shared_ptr<const NameSet> names,
                                                     std::shared_ptr<const std::vector<std::string>> paths,
                                                     const std::string& exempt) {
    auto r = std::make_shared<ExclusionRules>();
    r->userNames_ = std::move(names);
    r->userPaths_ = std::move(paths);
    r->exempt_ = nfc(exempt);
    if (!fixedRulesOn.load()) return r;
    // With its trailing slashes dropped, home + "/.cache" gets exactly one slash. A home of "/"
    // becomes empty, which gives "/.cache".
    std::string home = nfc(homeIn);
    while (!home.empty() && home.back() == '/') home.pop_back();
    auto& f = r->fixed_;
    // Removable volumes mount below /run/media; only the rest of /run is
    // runtime state.
    f.push_back({"/proc", true, {}, true});
    f.push_back({"/sys", true, {}, true});
    f.push_back({"/run", true, "/run/media", true});
    f.push_back({"/tmp", true, {}, true});
    f.push_back({"/var/tmp", true, {}, true});
    f.push_back({"/var/cache", true, {}, true});
    f.push_back({"/var/lib/docker", true, {}, true});
    f.push_back({"/lost+found", true, {}, true});
    f.push_back({"/dev", false, {}, true});
    f.push_back({home + "/.cache", true, {}});
    const std::string data = nfc(dataHomeFor(home));
    f.push_back({data + "/vantrel", true, {}});
    f.push_back({home + "/.local/share/Trash", false, {}});
    // The home trash we move items to follows $XDG_DATA_HOME; on other
    // disks our items go to $topdir/.Trash-$uid or $topdir/.Trash/$uid.
    if (data != home + "/.local/share") f.push_back({data + "/Trash", false, {}});
    const std::string uid = std::to_string(geteuid());
    // Any path ending in these tails is left out on every disk; for uid 1000, "/mnt/d/.Trash-1000"
    // and "/mnt/d/.Trash/1000".
    r->ownTrashTails_ = {"/.Trash-" + uid, "/.Trash/" + uid};
    return r;
  }
};

const NameSet& excludedNames() {
  // Compared exactly and case-sensitively against single path components.
  static const NameSet* s = new NameSet{".Trashes",
                                        ".Spotlight-V100",
                                        ".fseventsd",
                                        ".DocumentRevisions-V100",
                                        ".TemporaryItems",
                                        ".MobileBackups",
                                        ".vol",
                                        ".PKInstallSandboxManager-SystemSoftware",
                                        ".git",
                                        "node_modules",
                                        "DerivedData"};
  return *s;
}

std::shared_ptr<const NameSet> userExcludedNames() {
  auto& u = userRules();
  std::lock_guard lk(u.mu);
  return u.names;
}

std::shared_ptr<const std::vector<std::string>> userExcludedPaths() {
  auto& u = userRules();
  std::lock_guard lk(u.mu);
  return u.paths;
}

void reloadUserRules() {
  auto names = std::make_shared<NameSet>();
  // Normalised on load so that lookups compare NFC with NFC.
  for (auto& n : storedStringList("userExcludedNames")) names->insert(nfc(n));
  auto paths = std::make_shared<std::vector<std::string>>();
  for (auto& p : storedStringList("userExcludedPaths")) paths->push_back(nfc(p));
  auto& u = userRules();
  // The lists are built before the lock is taken, so it is held only for the swap. The generation
  // bump makes the next current() rebuild.
  std::lock_guard lk(u.mu);
  u.names = std::move(names);
  u.paths = std::move(paths);
  ++u.generation;
}

std::shared_ptr<const ExclusionRules> ExclusionRules::current(std::string_view home) {
  auto& u = userRules();
  std::lock_guard lk(u.mu);
  const char* data = std::getenv("XDG_DATA_HOME");
  const std::string_view dataHome = data ? data : "";
  // The environment is read on each call, so changing $XDG_DATA_HOME rebuilds the set. An unset
  // variable and an empty one compare equal.
  if (!u.cached || u.cachedHome != home || u.cachedDataHome != dataHome || u.cachedGeneration != u.generation) {
    // Built while holding the lock, so concurrent callers share one build.
    u.cached = RulesBuilder::build(home, u.names, u.paths, fixtureRoot());
    u.cachedHome = std::string(home);
    u.cachedDataHome = std::string(dataHome);
    u.cachedGeneration = u.generation;
  }
  return u.cached;
}

bool ExclusionRules::needsNormalising(std::string_view text) { return needsNfc(text); }

bool ExclusionRules::excludedName(std::string_view name) const { return excludedName(name, needsNfc(name)); }

bool ExclusionRules::excludedPath(std::string_view path) const { return excludedPath(path, needsNfc(path)); }

// nn carries a needsNfc result the caller already has. When it is false the name is looked up
// without a copy.
bool ExclusionRules::excludedName(std::string_view name, bool nn) const {
  if (!nn) return excludedNames().count(name) > 0 || userNames_->count(name) > 0;
  const std::string n = nfc(name);
  return excludedNames().count(n) > 0 || userNames_->count(n) > 0;
}

bool ExclusionRules::excludedPath(std::string_view path, bool nn) const {
  if (!nn) return excludedNormalised(path);
  return excludedNormalised(nfc(path));
}

// Returns a copy without the fixed covering rules that contain the folder, so a folder asked for
// explicitly can be scanned. For "/tmp/work" the "/tmp" rule goes, while rules below the folder
// stay.
std::shared_ptr<const ExclusionRules> ExclusionRules::withoutFixedRulesOver(std::string_view folder) const {
  auto r = std::make_shared<ExclusionRules>(*this);
  const std::string f = nfc(folder);
  std::erase_if(r->fixed_, [&](const Rule& rule) { return rule.below && atOrBelow(f, rule.path); });
  return r;
}

// Checked in order: user paths, own trash tails, then fixed rules. A user path ending in "/"
// excludes only what lies strictly below it ("/data/" leaves out "/data/x" but not "/data"). One
// without the slash excludes itself and everything below.
bool ExclusionRules::excludedNormalised(std::string_view p) const {
  for (const std::string& e : *userPaths_) {
    if (p == e) return true;
    if (!e.empty() && e.back() == '/') {
      if (p.size() > e.size() && p.compare(0, e.size(), e) == 0) return true;
    } else if (atOrBelow(p, e) && p.size() > e.size()) {
      return true;
    }
  }
  for (const std::string& t : ownTrashTails_)
    if (endsWith(p, t)) return true;
  // The fixture root keeps system rules from excluding a test tree placed under, say, /tmp.
  const bool exempt = !exempt_.empty() && atOrBelow(p, exempt_);
  for (const Rule& r : fixed_) {
    if (exempt && r.system) continue;
    if (r.below ? atOrBelow(p, r.path) : p == r.path) {
      // The exception wins: "/run/media/usb" stays in although "/run" is left out.
      if (!r.exceptBelow.empty() && atOrBelow(p, r.exceptBelow)) continue;
      return true;
    }
  }
  return false;
}

bool excludedPath(std::string_view path, std::string_view home) {
  return ExclusionRules::current(home)->excludedPath(path);
}

bool isExcludedName(std::string_view name) {
  const auto user = userExcludedNames();
  if (!needsNfc(name)) return excludedNames().count(name) > 0 || user->count(name) > 0;
  const std::string n = nfc(name);
  return excludedNames().count(n) > 0 || user->count(n) > 0;
}

// Path "/home/a//b" with mount "/home" gives ["a","b"], because empty pieces are dropped. A path
// that is not below the mount, or equals it, gives none.
std::vector<std::string_view> pathComponents(std::string_view p, std::string_view m) {
  std::vector<std::string_view> out;
  const std::string prefix = m == "/" ? std::string("/") : std::string(m) + "/";
  if (p.size() < prefix.size() || p.compare(0, prefix.size(), prefix) != 0) return out;
  std::string_view rest = p.substr(prefix.size());
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view piece = rest.substr(0, slash);
    if (!piece.empty()) out.push_back(piece);
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  return out;
}

// Tests the mount, then for each component its bare name and the path up to it. The first hit
// stops the walk. The "/" check keeps a root mount from producing "//".
bool ExclusionRules::pathIsExcluded(std::string_view path, std::string_view mount) const {
  if (excludedPath(mount)) return true;
  std::string c(mount);
  for (std::string_view n : pathComponents(path, mount)) {
    if (excludedName(n)) return true;
    if (c != "/") c.push_back('/');
    c.append(n);
    if (excludedPath(c)) return true;
  }
  return false;
}

bool pathIsExcluded(std::string_view path, std::string_view mount, std::string_view home) {
  return ExclusionRules::current(home)->pathIsExcluded(path, mount);
}

// Also keeps out paths inside a switched-off volume nested strictly within this mount. The lambda
// treats "/" as covering every absolute path, which atOrBelow alone does not.
bool keptOut(std::string_view path, std::string_view mount, const ExclusionRules& rules,
             const std::vector<std::string>& switchedOff) {
  if (rules.pathIsExcluded(path, mount)) return true;
  const auto below = [](std::string_view p, std::string_view r) {
    return r == "/" ? !p.empty() && p[0] == '/' : atOrBelow(p, r);
  };
  for (const auto& v : switchedOff)
    if (v != mount && below(path, v) && below(v, mount)) return true;
  return false;
}

platform::Defaults& defaults() {
  // A set test store takes the place of the shared defaults.
  if (auto* d = testDefaults.load()) return *d;
  return platform::Defaults::shared();
}

void setDefaultsForTesting(platform::Defaults* d) { testDefaults.store(d); }

void setFixedPathRulesForTesting(bool enabled) {
  fixedRulesOn.store(enabled);
  auto& u = userRules();
  std::lock_guard lk(u.mu);
  // Dropping the cache makes the next current() rebuild under the new setting.
  u.cached.reset();
}

void setFixtureRootForTesting(const std::string& root) {
  // Trailing slashes are trimmed, but "/" is kept whole.
  std::string r = root;
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  auto& u = userRules();
  std::lock_guard lk(u.mu);
  fixtureRoot() = r;
  u.cached.reset();
}

}  // namespace Scanner
