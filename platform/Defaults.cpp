#include "platform/Defaults.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <nlohmann/json.hpp>

#include "platform/Diary.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"

namespace platform {

int writeFileAtomically(const std::string& path, const std::string& bytes, unsigned mode) {
  const std::string tmp = path + ".tmp-" + std::to_string(getpid()) + "-" +
                          std::to_string(reinterpret_cast<uintptr_t>(&bytes));
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return errno;
  fchmod(fd, mode);
  size_t off = 0;
  int err = 0;
  while (off < bytes.size()) {
    const ssize_t w = write(fd, bytes.data() + off, bytes.size() - off);
    if (w < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    off += static_cast<size_t>(w);
  }
  if (!err && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && !err) err = errno;
  if (!err && rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err) unlink(tmp.c_str());
  return err;
}

FileText readRegularFile(const std::string& path, size_t maxBytes) {
  FileText out;
  const auto fail = [&](int err) {
    out.status = err == ENOENT || err == ENOTDIR ? FileText::Status::absent : FileText::Status::unreadable;
    out.error = err;
    return out;
  };
  // Looked at before it is opened: opening a device may already do
  // something, and reading a pipe waits for a writer.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) return fail(0);
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.ok()) return fail(errno);
  // It may have been swapped for something else meanwhile.
  if (fstat(fd.get(), &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) return fail(0);
  if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    out.status = FileText::Status::tooLarge;
    return out;
  }
  // The size may grow while it is read: never more than one byte past the cap.
  std::string text(static_cast<size_t>(st.st_size) + 1, '\0');
  size_t got = 0;
  for (;;) {
    if (got == text.size()) {
      if (text.size() > maxBytes) break;
      text.resize(std::min(maxBytes + 1, text.size() * 2));
    }
    const ssize_t n = read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > maxBytes) {
    out.status = FileText::Status::tooLarge;
    return out;
  }
  text.resize(got);
  out.status = FileText::Status::read;
  out.text = std::move(text);
  return out;
}

std::optional<nlohmann::json> parseSettingsText(std::string_view text) {
  // The parser itself keeps its own stack, but every reader of the value
  // (copies, the file-form decoding, the writer) recurses: bound the depth
  // first, counting brackets outside strings.
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxSettingsDepth) return std::nullopt;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  auto doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return std::nullopt;
  return doc;
}

namespace {
const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string base64Encode(const std::vector<uint8_t>& b) {
  std::string out;
  out.reserve((b.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < b.size(); i += 3) {
    const uint32_t v = (b[i] << 16) | (b[i + 1] << 8) | b[i + 2];
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
  }
  if (i + 1 == b.size()) {
    const uint32_t v = b[i] << 16;
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == b.size()) {
    const uint32_t v = (b[i] << 16) | (b[i + 1] << 8);
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::optional<std::vector<uint8_t>> base64Decode(const std::string& s) {
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (s.size() % 4 != 0) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(s.size() / 4 * 3);
  for (size_t i = 0; i < s.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s[i + k];
      if (c == '=' && i + 4 == s.size() && k >= 2) {
        v[k] = 0;
        ++pad;
      } else {
        if (pad) return std::nullopt;
        v[k] = val(c);
        if (v[k] < 0) return std::nullopt;
      }
    }
    const uint32_t w = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<uint8_t>(w >> 16));
    if (pad < 2) out.push_back(static_cast<uint8_t>((w >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<uint8_t>(w & 0xFF));
  }
  return out;
}

namespace {

// Marks a stored string that holds the Base64 of raw bytes. U+FDD0 is a
// noncharacter that no text uses, so valid UTF-8 never needs the mark, and
// files written before the mark existed read the same.
constexpr std::string_view kRawMark = "\xEF\xB7\x90";

std::string toFile(const std::string& s) {
  if (isValidUtf8(s) && !std::string_view(s).starts_with(kRawMark)) return s;
  return std::string(kRawMark) + base64Encode(std::vector<uint8_t>(s.begin(), s.end()));
}

std::string fromFile(const std::string& s) {
  if (!std::string_view(s).starts_with(kRawMark)) return s;
  const auto bytes = base64Decode(s.substr(kRawMark.size()));
  if (!bytes) return s;
  return std::string(bytes->begin(), bytes->end());
}

// The document as the file stores it: every string and key in file form.
nlohmann::json encoded(const nlohmann::json& v) {
  if (v.is_string()) return toFile(v.get_ref<const std::string&>());
  if (v.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& e : v) out.push_back(encoded(e));
    return out;
  }
  if (v.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (auto it = v.begin(); it != v.end(); ++it) out[toFile(it.key())] = encoded(it.value());
    return out;
  }
  return v;
}

// The reverse of encoded(), in place.
void decode(nlohmann::json& v) {
  if (v.is_string()) {
    auto& s = v.get_ref<std::string&>();
    if (std::string_view(s).starts_with(kRawMark)) s = fromFile(s);
  } else if (v.is_array()) {
    for (auto& e : v) decode(e);
  } else if (v.is_object()) {
    bool keysRaw = false;
    for (auto it = v.begin(); it != v.end(); ++it) {
      decode(it.value());
      keysRaw = keysRaw || std::string_view(it.key()).starts_with(kRawMark);
    }
    if (keysRaw) {
      nlohmann::json out = nlohmann::json::object();
      for (auto it = v.begin(); it != v.end(); ++it) out[fromFile(it.key())] = std::move(it.value());
      v = std::move(out);
    }
  }
}

// Why a write failed, for the user's log.
std::string writeReason(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT: return "на диске нет места";
    case EACCES:
    case EPERM: return "нет прав на запись";
    case EROFS: return "диск доступен только для чтения";
    case ENOENT:
    case ENOTDIR: return "папка недоступна";
    case EIO: return "ошибка ввода-вывода";
    default: return std::string("ошибка ") + std::to_string(err) + " (" + std::strerror(err) + ")";
  }
}

std::string describeWriteError(int err, const std::string& path) { return writeReason(err) + ": " + path; }

// Why a file could not be read (0: it is no regular file).
std::string describeReadError(int err) {
  switch (err) {
    case 0: return "это не обычный файл";
    case EACCES:
    case EPERM: return "нет прав на чтение";
    case EIO: return "ошибка ввода-вывода";
    case ELOOP: return "слишком много символических ссылок";
    default: return std::string("ошибка ") + std::to_string(err) + " (" + std::strerror(err) + ")";
  }
}

// The file a symbolic link at the path leads to, followed link by link, so
// that a write replaces the file the link points to and the link stays (as
// editors do); the path itself when it is no link. A missing target is
// where the file will be made.
std::string linkTarget(const std::string& path) {
  std::string p = path;
  // The kernel's own limit on links followed in one lookup.
  for (int hop = 0; hop < 40; ++hop) {
    char buf[PATH_MAX];
    const ssize_t n = readlink(p.c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) == sizeof buf) return p;
    std::string target(buf, static_cast<size_t>(n));
    if (target[0] != '/') {
      const auto slash = p.rfind('/');
      if (slash != std::string::npos) target = p.substr(0, slash + 1) + target;
    }
    p = std::move(target);
  }
  return p;
}

// Moves a file aside under a name no other file has:
// "<file>.unreadable", then "-2", "-3"…; an earlier copy is never replaced.
// The copy's path, or nothing (errno says why) when it could not be moved.
std::optional<std::string> keepAside(const std::string& file) {
  for (int n = 1; n <= 1000; ++n) {
    const std::string copy = file + ".unreadable" + (n == 1 ? std::string() : "-" + std::to_string(n));
    if (renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, copy.c_str(), RENAME_NOREPLACE) == 0) return copy;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return std::nullopt;
    // A file system without the no-replace rename: a taken name is skipped.
    struct stat st {};
    if (lstat(copy.c_str(), &st) == 0) continue;
    if (errno != ENOENT) return std::nullopt;
    if (rename(file.c_str(), copy.c_str()) == 0) return copy;
    return std::nullopt;
  }
  errno = EEXIST;
  return std::nullopt;
}

std::string baseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Equal for every reader and in the file: the same structure and values, a
// whole number never equal to a fraction (1 and 1.0 read differently).
bool sameValue(const nlohmann::json& a, const nlohmann::json& b) {
  if (a.is_number_float() != b.is_number_float()) return false;
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!sameValue(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object() && b.is_object()) {
    if (a.size() != b.size()) return false;
    // Both keep their members in key order: one pass side by side.
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
      if (x.key() != y.key() || !sameValue(x.value(), y.value())) return false;
    return true;
  }
  return a == b;
}

}  // namespace

Defaults& Defaults::shared() {
  // The store itself is never destroyed, so a late reader during exit still
  // finds it; what is pending is saved when static objects go.
  static Defaults* d = new Defaults(configDir() + "/settings.json");
  static const struct FlushAtExit {
    ~FlushAtExit() { d->flush(); }
  } flushAtExit;
  return *d;
}

Defaults::Defaults(std::string path) : path_(std::move(path)), doc_(std::make_unique<nlohmann::json>()) {}

Defaults::~Defaults() {
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (writer_.joinable()) writer_.join();
  flush();
}

void Defaults::loadLocked() const {
  if (loaded_) return;
  loaded_ = true;
  const std::string file = linkTarget(path_);
  FileText got;
  if (readErrorForTesting) {
    got.status = FileText::Status::unreadable;
    got.error = readErrorForTesting;
  } else {
    got = readRegularFile(file, maxFileBytes);
  }
  std::optional<nlohmann::json> parsed;
  if (got.status == FileText::Status::read) parsed = parseSettingsText(got.text);
  if (got.status == FileText::Status::absent || parsed) {
    held_ = false;
    notice_.reset();
    *doc_ = nlohmann::json::object();
    if (parsed) {
      decode(*parsed);
      *doc_ = std::move(*parsed);
    }
    return;
  }

  std::string why;
  if (got.status == FileText::Status::unreadable) {
    why = describeReadError(got.error);
  } else {
    // Read, but no settings: moved aside for the user, and the store starts
    // afresh in its place.
    const char* what = got.status == FileText::Status::tooLarge ? "слишком велик" : "повреждён";
    if (const auto copy = keepAside(file)) {
      held_ = false;
      *doc_ = nlohmann::json::object();
      const std::string notice =
          std::string("Файл настроек ") + what + " — настройки по умолчанию, копия: «" + baseName(*copy) + "».";
      Diary::log(std::string("настройки не прочитаны: файл ") + what + ": " + file + " — сохранён как " + *copy +
                 ", работаю с настройками по умолчанию");
      notice_ = notice;
      return;
    }
    const int err = errno;
    why = std::string("файл ") + what + ", копия не сделана: " + writeReason(err);
  }
  // There, but not read: left as it is, and nothing is written to it until
  // it reads again. A reload that still fails keeps this run's values.
  if (!held_) *doc_ = nlohmann::json::object();
  held_ = true;
  const std::string notice = "Файл настроек не прочитан (" + why + ") — настройки по умолчанию, файл не изменён.";
  if (notice_ != notice)
    Diary::log("настройки не прочитаны (" + why + "): " + file +
               " — работаю с настройками по умолчанию, файл не изменяю");
  notice_ = notice;
}

void Defaults::reload() {
  flush();
  std::lock_guard lk(mu_);
  const bool wasHeld = held_;
  loaded_ = false;
  loadLocked();
  // This run's changes were never the file's: the file that reads again
  // holds the settings.
  if (wasHeld && !held_) pending_ = false;
}

std::optional<std::string> Defaults::loadNotice() const {
  std::lock_guard lk(mu_);
  loadLocked();
  return notice_;
}

std::optional<nlohmann::json> Defaults::lookup(const std::string& key) const {
  std::lock_guard lk(mu_);
  loadLocked();
  auto it = doc_->find(key);
  if (it == doc_->end()) return std::nullopt;
  return *it;
}

bool Defaults::contains(const std::string& key) const { return lookup(key).has_value(); }

std::optional<nlohmann::json> Defaults::value(const std::string& key) const { return lookup(key); }

nlohmann::json Defaults::fileForm(const nlohmann::json& value) { return encoded(value); }

void Defaults::fromFileForm(nlohmann::json& value) { decode(value); }

std::optional<bool> Defaults::boolValue(const std::string& key) const {
  auto v = lookup(key);
  if (v && v->is_boolean()) return v->get<bool>();
  return std::nullopt;
}

std::optional<int64_t> Defaults::integer(const std::string& key) const {
  auto v = lookup(key);
  if (v && v->is_number_integer()) return v->get<int64_t>();
  return std::nullopt;
}

std::optional<double> Defaults::doubleValue(const std::string& key) const {
  auto v = lookup(key);
  if (v && v->is_number()) return v->get<double>();
  return std::nullopt;
}

std::optional<std::string> Defaults::string(const std::string& key) const {
  auto v = lookup(key);
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

std::optional<nlohmann::json> Defaults::array(const std::string& key) const {
  auto v = lookup(key);
  if (v && v->is_array()) return v;
  return std::nullopt;
}

std::optional<nlohmann::json> Defaults::dictionary(const std::string& key) const {
  auto v = lookup(key);
  if (v && v->is_object()) return v;
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> Defaults::data(const std::string& key) const {
  auto v = string(key);
  if (!v) return std::nullopt;
  return base64Decode(*v);
}

void Defaults::changedLocked() {
  pending_ = true;
  kicked_ = true;
  if (stopping_ || held_) return;  // the destructor's flush saves it; a held file is not written
  if (!writer_.joinable()) writer_ = std::thread([this] { writerLoop(); });
  wake_.notify_all();
}

void Defaults::set(const std::string& key, nlohmann::json value) {
  std::lock_guard lk(mu_);
  loadLocked();
  // The value already stored costs no write.
  const auto it = doc_->find(key);
  if (it != doc_->end() && sameValue(*it, value)) return;
  (*doc_)[key] = std::move(value);
  changedLocked();
}

void Defaults::setBool(const std::string& key, bool value) { set(key, nlohmann::json(value)); }
void Defaults::setInteger(const std::string& key, int64_t value) { set(key, nlohmann::json(value)); }
void Defaults::setUnsigned(const std::string& key, uint64_t value) { set(key, nlohmann::json(value)); }
void Defaults::setNumber(const std::string& key, double value) { set(key, nlohmann::json(value)); }
void Defaults::setText(const std::string& key, std::string_view value) { set(key, nlohmann::json(value)); }

void Defaults::setData(const std::string& key, const std::vector<uint8_t>& bytes) {
  set(key, base64Encode(bytes));
}

void Defaults::remove(const std::string& key) {
  std::lock_guard lk(mu_);
  loadLocked();
  if (doc_->erase(key) > 0) changedLocked();
}

void Defaults::writerLoop() {
  using Clock = std::chrono::steady_clock;
  const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(writeInterval));
  auto last = Clock::now() - interval;
  std::unique_lock lk(mu_);
  for (;;) {
    wake_.wait(lk, [&] { return kicked_ || stopping_; });
    if (stopping_) return;
    // Changes that come during the wait ride along with this write.
    if (wake_.wait_until(lk, last + interval, [&] { return stopping_; })) return;
    kicked_ = false;
    lk.unlock();
    writePending();
    last = Clock::now();
    lk.lock();
  }
}

bool Defaults::writePending() {
  std::lock_guard w(writeMu_);
  std::string bytes;
  {
    std::lock_guard lk(mu_);
    if (held_) return false;
    if (!pending_) return !error_;
    try {
      bytes = encoded(*doc_).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    } catch (const std::exception&) {
      // Only allocation can fail here; the change stays pending.
      return false;
    }
    pending_ = false;
  }
  int err = 0;
  if (writeHookForTesting) {
    err = writeHookForTesting(bytes);
  } else {
    const auto slash = path_.find_last_of('/');
    if (slash != std::string::npos && slash > 0) makeDirs(path_.substr(0, slash), 0700);
    err = writeFileAtomically(linkTarget(path_), bytes, 0600);
  }
  std::lock_guard lk(mu_);
  if (err == 0) {
    ++writes_;
    error_.reset();
    return !pending_;
  }
  // The file still lacks these changes: the next change or flush tries again.
  pending_ = true;
  std::string why = describeWriteError(err, path_);
  if (error_ != why) Diary::log("настройки не сохранились: " + why);
  error_ = std::move(why);
  return false;
}

bool Defaults::flush() { return writePending(); }

std::optional<std::string> Defaults::writeError() const {
  std::lock_guard lk(mu_);
  if (held_) return "файл настроек не прочитан, изменения действуют до выхода: " + path_;
  return error_;
}

uint64_t Defaults::writeCount() const {
  std::lock_guard lk(mu_);
  return writes_;
}

}  // namespace platform
