#pragma once
// The settings store: one JSON document of typed values, read once, written
// atomically after every change. A value of the wrong type reads as absent,
// so a hand-edited or damaged file never crashes a reader.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

class Defaults {
 public:
  // The process-wide store at $XDG_CONFIG_HOME/vantrel/settings.json.
  static Defaults& shared();

  explicit Defaults(std::string path);

  std::optional<bool> boolValue(const std::string& key) const;
  std::optional<int64_t> integer(const std::string& key) const;
  std::optional<double> doubleValue(const std::string& key) const;  // any number
  std::optional<std::string> string(const std::string& key) const;
  std::optional<nlohmann::json> array(const std::string& key) const;
  std::optional<nlohmann::json> dictionary(const std::string& key) const;
  std::optional<std::vector<uint8_t>> data(const std::string& key) const;  // Base64 in the file
  bool contains(const std::string& key) const;

  void set(const std::string& key, nlohmann::json value);
  void setData(const std::string& key, const std::vector<uint8_t>& bytes);
  void remove(const std::string& key);

  // Reads the file again (after an import, or in tests).
  void reload();
  const std::string& path() const { return path_; }

 private:
  std::optional<nlohmann::json> lookup(const std::string& key) const;
  void writeLocked();

  std::string path_;
  mutable std::mutex mu_;
  mutable nlohmann::json doc_;
  mutable bool loaded_ = false;
  void loadLocked() const;
};

std::string base64Encode(const std::vector<uint8_t>& bytes);
std::optional<std::vector<uint8_t>> base64Decode(const std::string& text);

// Writes the bytes to a temporary file beside the path, flushes it to disk and
// renames it over the path. The file gets the given mode. Returns an errno
// value, 0 on success; the old file is untouched on failure.
int writeFileAtomically(const std::string& path, const std::string& bytes, unsigned mode);

}  // namespace platform
