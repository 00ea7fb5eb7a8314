#pragma once
// The settings store: one JSON document of typed values. A change is visible
// to every reader at once; a background writer saves the document
// atomically, at most every half second, so a burst of changes costs one
// write and no caller waits for the disk. A value of the wrong type reads as
// absent, so a hand-edited or damaged file never crashes a reader.
//
// Strings are raw bytes, as paths are: text that is not valid UTF-8 is
// stored in a reversible form (a mark and its Base64), so it reads back
// byte for byte after a restart; valid UTF-8 stays a plain JSON string.
//
// Nothing is lost at exit: the destructor flushes, and so does the shared
// store when static objects are destroyed. The application calls
// Defaults::shared().flush() itself when it quits and when it handles
// SIGTERM, before anything else is torn down.
//
// The user's file is never lost either. Only a regular file is read, never
// waited on, and at most maxFileBytes of it. A file that is there but cannot
// be read (no permission, a pipe, a folder, a read error) is left alone: the
// store runs on defaults in memory and writes nothing until the file reads
// again. A file that reads but holds no settings (not JSON, not an object,
// nested too deep, too large) is moved aside under a name of its own,
// "settings.json.unreadable", then "-2", "-3"… (never replacing an earlier
// copy), and the store starts afresh. Either way the reason is logged once
// and loadNotice() tells the user. A symbolic link at the path is kept:
// writes go to the file it points to.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace platform {

class Defaults {
 public:
  // The process-wide store at $XDG_CONFIG_HOME/vantrel/settings.json.
  static Defaults& shared();

  // Largest settings file read; a larger one holds no settings.
  static constexpr size_t maxFileBytes = size_t(16) << 20;

  explicit Defaults(std::string path);
  // Saves what is still pending and stops the writer.
  ~Defaults();
  Defaults(const Defaults&) = delete;
  Defaults& operator=(const Defaults&) = delete;

  std::optional<bool> boolValue(const std::string& key) const;
  std::optional<int64_t> integer(const std::string& key) const;
  std::optional<double> doubleValue(const std::string& key) const;  // any number
  std::optional<std::string> string(const std::string& key) const;
  std::optional<nlohmann::json> array(const std::string& key) const;
  std::optional<nlohmann::json> dictionary(const std::string& key) const;
  std::optional<std::vector<uint8_t>> data(const std::string& key) const;  // Base64 in the file
  bool contains(const std::string& key) const;
  // The stored value whatever its type.
  std::optional<nlohmann::json> value(const std::string& key) const;

  // A value as the file stores it (text that is not UTF-8 in its reversible
  // form, so it is valid JSON text), and back; for files that carry
  // settings elsewhere.
  static nlohmann::json fileForm(const nlohmann::json& value);
  static void fromFileForm(nlohmann::json& value);

  void set(const std::string& key, nlohmann::json value);
  // A boolean, a number or a text, for callers that handle no JSON
  // themselves. A braced list is always one JSON value (an array or an
  // object), never a text.
  template <class T>
    requires(std::is_arithmetic_v<T> || std::is_convertible_v<const T&, std::string_view>)
  void set(const std::string& key, const T& value) {
    if constexpr (std::is_same_v<T, bool>)
      setBool(key, value);
    else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>)
      setInteger(key, value);
    else if constexpr (std::is_integral_v<T>)
      setUnsigned(key, value);
    else if constexpr (std::is_floating_point_v<T>)
      setNumber(key, value);
    else
      setText(key, std::string_view(value));
  }
  void setData(const std::string& key, const std::vector<uint8_t>& bytes);
  void remove(const std::string& key);

  // Writes every change made so far to the file now, on the calling thread.
  // True when the file holds them all; false when the write failed (the
  // reason is in writeError(), and the change stays pending), and while a
  // file that could not be read is left alone (changes last for the run).
  bool flush();

  // Why the last write failed, in Russian; nothing when the last write
  // succeeded or none was needed yet. A failure is also logged once as
  // "настройки не сохранились: <reason>", and every later change or flush
  // tries again.
  std::optional<std::string> writeError() const;
  // Files written so far by this store (benchmarks and tests).
  uint64_t writeCount() const;

  // What the user must hear about the file as last read, in Russian, for
  // the status line: it could not be read (and is left untouched), or it
  // was damaged (and a copy was kept). Nothing when it read or was absent.
  std::optional<std::string> loadNotice() const;

  // Reads the file again (after an import, or in tests). Changes still
  // pending are saved first, so nothing is thrown away. A file that still
  // cannot be read keeps the values of this run.
  void reload();
  const std::string& path() const { return path_; }

  // The shortest time between two background writes, in seconds.
  static constexpr double writeInterval = 0.5;

  // A test seam: when set, called instead of the atomic file write, with the
  // bytes to write; returns an errno value (0 for success).
  std::function<int(const std::string& bytes)> writeHookForTesting;
  // A test seam: when not 0, reading the file fails with this errno value
  // (a root test process reads a file of mode 000 all the same).
  int readErrorForTesting = 0;

 private:
  void setBool(const std::string& key, bool value);
  void setInteger(const std::string& key, int64_t value);
  void setUnsigned(const std::string& key, uint64_t value);
  void setNumber(const std::string& key, double value);
  void setText(const std::string& key, std::string_view value);
  std::optional<nlohmann::json> lookup(const std::string& key) const;
  void loadLocked() const;
  // After a change, with mu_ held.
  void changedLocked();
  void writerLoop();
  bool writePending();

  std::string path_;
  mutable std::mutex mu_;
  // The document, behind a pointer so that readers of this header need no
  // JSON library.
  std::unique_ptr<nlohmann::json> doc_;
  mutable bool loaded_ = false;
  // The file lacks a change of the document (not written yet, or the last
  // write failed).
  bool pending_ = false;
  // A change arrived that the writer has not looked at yet.
  bool kicked_ = false;
  bool stopping_ = false;
  std::optional<std::string> error_;
  // The file is there but could not be read: nothing is written to it.
  mutable bool held_ = false;
  mutable std::optional<std::string> notice_;
  uint64_t writes_ = 0;
  std::condition_variable wake_;
  std::thread writer_;
  // Serialises the file writes of the writer thread and flush().
  std::mutex writeMu_;
};

// Reads a regular file of at most maxBytes without ever waiting on it (a
// pipe or a device at the path is not opened for reading).
struct FileText {
  enum class Status { read, absent, unreadable, tooLarge };
  Status status = Status::absent;
  std::string text;  // when read
  int error = 0;     // when unreadable: the errno value, 0 for no regular file
};
FileText readRegularFile(const std::string& path, size_t maxBytes);

// Settings text (the store's file, a settings file): a JSON object nested at
// most maxSettingsDepth levels, its strings still in the file form. Nothing
// for anything else; deeper nesting is refused before it is parsed, so no
// reader can run out of stack on it.
inline constexpr int maxSettingsDepth = 32;
std::optional<nlohmann::json> parseSettingsText(std::string_view text);

std::string base64Encode(const std::vector<uint8_t>& bytes);
std::optional<std::vector<uint8_t>> base64Decode(const std::string& text);

// Writes the bytes to a temporary file beside the path, flushes it to disk and
// renames it over the path. The file gets the given mode. Returns an errno
// value, 0 on success; the old file is untouched on failure.
int writeFileAtomically(const std::string& path, const std::string& bytes, unsigned mode);

}  // namespace platform
