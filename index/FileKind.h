#pragma once
// The ten kinds every indexed item is sorted into. The index stores a kind as
// its position in allCases(), so the order here is part of the snapshot format.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

class FileKind {
 public:
  enum Value : uint8_t { image, pdf, document, video, audio, folder, archive, code, app, other };

  constexpr FileKind(Value v) : v_(v) {}  // NOLINT: a kind is its case
  constexpr Value value() const { return v_; }
  constexpr uint8_t position() const { return v_; }
  constexpr bool operator==(const FileKind&) const = default;

  std::string_view rawValue() const;
  std::string_view title() const;  // Russian, as the windows show it

  static std::optional<FileKind> fromRawValue(std::string_view raw);
  // The kind at a stored position; nothing for positions 10 and up.
  static std::optional<FileKind> fromPosition(uint8_t position);
  static const std::array<FileKind, 10>& allCases();

  // The kind of an extension given without its dot, lowercased with full
  // Unicode lowercasing first; other for anything unknown, never folder.
  static FileKind kind(std::string_view extension);
  // The same for text already lowercased; no allocation.
  static FileKind kindForLowercase(std::string_view lowercaseExtension);
  // Lowercase extension -> kind, built once on first use.
  static const std::unordered_map<std::string, FileKind>& extensionMap();

 private:
  Value v_;
};

// Kinds in their stored order, for ordered sets and maps of kinds.
struct KindOrder {
  bool operator()(FileKind a, FileKind b) const { return a.position() < b.position(); }
};
