#include "platform/Defaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "index/Diary.h"
#include "platform/Paths.h"
#include "platform/Text.h"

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
std::string describeWriteError(int err, const std::string& path) {
  std::string why;
  switch (err) {
    case ENOSPC:
    case EDQUOT: why = "на диске нет места"; break;
    case EACCES:
    case EPERM: why = "нет прав на запись"; break;
    case EROFS: why = "диск доступен только для чтения"; break;
    case ENOENT:
    case ENOTDIR: why = "папка недоступна"; break;
    case EIO: why = "ошибка ввода-вывода"; break;
    default: why = std::string("ошибка ") + std::to_string(err) + " (" + std::strerror(err) + ")"; break;
  }
  return why + ": " + path;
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

Defaults::Defaults(std::string path) : path_(std::move(path)) {}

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
  doc_ = nlohmann::json::object();
  std::ifstream in(path_, std::ios::binary);
  if (!in) return;
  std::stringstream ss;
  ss << in.rdbuf();
  auto parsed = nlohmann::json::parse(ss.str(), nullptr, /*allow_exceptions=*/false);
  if (parsed.is_object()) {
    decode(parsed);
    doc_ = std::move(parsed);
  } else {
    // Keep the unreadable file for the user instead of overwriting it on the
    // next change.
    rename(path_.c_str(), (path_ + ".unreadable").c_str());
  }
}

void Defaults::reload() {
  flush();
  std::lock_guard lk(mu_);
  loaded_ = false;
  loadLocked();
}

std::optional<nlohmann::json> Defaults::lookup(const std::string& key) const {
  std::lock_guard lk(mu_);
  loadLocked();
  auto it = doc_.find(key);
  if (it == doc_.end()) return std::nullopt;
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
  if (stopping_) return;  // the destructor's flush saves it
  if (!writer_.joinable()) writer_ = std::thread([this] { writerLoop(); });
  wake_.notify_all();
}

void Defaults::set(const std::string& key, nlohmann::json value) {
  std::lock_guard lk(mu_);
  loadLocked();
  doc_[key] = std::move(value);
  changedLocked();
}

void Defaults::setData(const std::string& key, const std::vector<uint8_t>& bytes) {
  set(key, base64Encode(bytes));
}

void Defaults::remove(const std::string& key) {
  std::lock_guard lk(mu_);
  loadLocked();
  if (doc_.erase(key) > 0) changedLocked();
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
    if (!pending_) return !error_;
    try {
      bytes = encoded(doc_).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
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
    err = writeFileAtomically(path_, bytes, 0600);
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
  return error_;
}

uint64_t Defaults::writeCount() const {
  std::lock_guard lk(mu_);
  return writes_;
}

}  // namespace platform
