/*
 * Splits UTF-8 text into grapheme clusters and composes it to NFC. For plain ASCII, split() gives
 * one character per byte. Otherwise it runs a per-thread ICU character break iterator over a UText
 * that wraps the bytes, so the returned views point into the caller's text. When the iterator or
 * the UText can't be had, it steps by UTF-8 lead bytes instead. composed() returns the input as it
 * is when the input is ASCII, already composed, or when ICU fails.
 */
#include "index/Graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/utext.h>

#include <memory>

namespace Graphemes {

namespace {

bool simpleAscii(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) return false;
    // CR followed by LF forms one cluster, so such text can't be split byte by byte: "a\r\nb" has
    // three clusters, not four.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') return false;
  }
  return true;
}

// One character iterator per thread: making one is far dearer than using it.
icu::BreakIterator* iterator() {
  // If creation fails, the pointer stays null, and split() takes that to mean it must use its
  // code-point fallback.
  thread_local std::unique_ptr<icu::BreakIterator> it = [] {
    UErrorCode st = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> b(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), st));
    if (U_FAILURE(st)) b.reset();
    return b;
  }();
  return it.get();
}

}  // namespace

void split(std::string_view text, std::vector<std::string_view>& out) {
  out.clear();
  if (simpleAscii(text)) {
    for (size_t i = 0; i < text.size(); ++i) out.push_back(text.substr(i, 1));
    return;
  }
  icu::BreakIterator* bi = iterator();
  UErrorCode st = U_ZERO_ERROR;
  UText* ut = bi ? utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &st) : nullptr;
  if (!bi || U_FAILURE(st) || !ut) {
    // Without ICU's iterator, fall back to code points.
    size_t i = 0;
    while (i < text.size()) {
      const auto c = static_cast<unsigned char>(text[i]);
      size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      // Clamps a sequence that is cut off at the end so that substr never reaches past the text.
      n = std::min(n, text.size() - i);
      out.push_back(text.substr(i, n));
      i += n;
    }
    if (ut) utext_close(ut);
    return;
  }
  bi->setText(ut, st);
  // Boundaries from a UTF-8 UText are byte offsets, so each pair of neighbouring boundaries gives
  // the bytes of one cluster.
  int32_t prev = bi->first();
  for (int32_t pos = bi->next(); pos != icu::BreakIterator::DONE; pos = bi->next()) {
    out.push_back(text.substr(static_cast<size_t>(prev), static_cast<size_t>(pos - prev)));
    prev = pos;
  }
  // Detach the iterator from this text before the UText goes away.
  icu::UnicodeString empty;
  bi->setText(empty);
  utext_close(ut);
}

std::vector<std::string_view> split(std::string_view text) {
  std::vector<std::string_view> out;
  split(text, out);
  return out;
}

std::string composed(std::string_view text) {
  bool ascii = true;
  for (unsigned char c : text)
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) return std::string(text);
  UErrorCode st = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(st);
  if (U_FAILURE(st)) return std::string(text);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // Text that is already in NFC skips both the normalisation and the conversion back, and the
  // caller gets the original bytes.
  if (nfc->isNormalized(u, st) && U_SUCCESS(st)) return std::string(text);
  st = U_ZERO_ERROR;
  icu::UnicodeString n = nfc->normalize(u, st);
  if (U_FAILURE(st)) return std::string(text);
  std::string out;
  n.toUTF8String(out);
  return out;
}

}  // namespace Graphemes
