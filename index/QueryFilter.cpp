#include "index/QueryFilter.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cmath>

#include "index/Bytes.h"
#include "index/Graphemes.h"
#include "index/LocalCalendar.h"
#include "platform/Text.h"

// ---------------------------------------------------------------- Regex

struct Regex::Compiled {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  ~Compiled() {
    if (context) pcre2_match_context_free(context);
    if (code) pcre2_code_free(code);
  }
};

std::optional<Regex> Regex::compile(std::string_view pattern, bool caseSensitive) {
  uint32_t options = PCRE2_UTF | PCRE2_UCP;
  if (!caseSensitive) options |= PCRE2_CASELESS;
  int err = 0;
  PCRE2_SIZE errOffset = 0;
  auto compiled = std::make_shared<Compiled>();
  compiled->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &err,
                                 &errOffset, nullptr);
  if (!compiled->code) return std::nullopt;
  // JIT is a speed-up only; without it the interpreter runs the same limits.
  pcre2_jit_compile(compiled->code, PCRE2_JIT_COMPLETE);
  compiled->context = pcre2_match_context_create(nullptr);
  if (!compiled->context) return std::nullopt;
  pcre2_set_match_limit(compiled->context, matchLimit);
  pcre2_set_depth_limit(compiled->context, depthLimit);
  Regex r;
  r.code_ = std::move(compiled);
  r.pattern_ = std::string(pattern);
  r.caseSensitive_ = caseSensitive;
  return r;
}

namespace {

pcre2_match_data* threadMatchData() {
  // One small match block per thread, reused for every name: a match needs
  // only a yes or no, so one offset pair is enough whatever the groups.
  struct Holder {
    pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
    ~Holder() {
      if (data) pcre2_match_data_free(data);
    }
  };
  thread_local Holder holder;
  return holder.data;
}

}  // namespace

bool Regex::matches(std::string_view text) const {
  if (!code_) return false;
  pcre2_match_data* md = threadMatchData();
  if (!md) return false;
  const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, md,
                             code_->context);
  // A limit hit, like any other error, is no match.
  return rc >= 0;
}

bool Regex::matchesName(std::string_view rawName) const {
  if (platform::isValidUtf8(rawName)) return matches(rawName);
  return matches(platform::repairUtf8(rawName));
}

// ---------------------------------------------------------------- parsing helpers

namespace {

constexpr std::string_view kPathIssue = "in: нужен полный путь, например in:/Users";

std::vector<std::string> splitDroppingEmpty(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= s.size()) {
    size_t j = s.find(sep, i);
    if (j == std::string_view::npos) j = s.size();
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// Trims whole code points from both ends while drop(code point) holds.
std::string trimmed(std::string_view s, bool (*drop)(UChar32)) { return std::string(platform::trimCodePoints(s, drop)); }

// White space without line breaks: space separators and the tab.
bool isWhiteSpace(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }
bool isDotOrBlank(UChar32 c) { return c == '.' || c == ' '; }

std::optional<FileKind> kindNamed(std::string_view piece) {
  if (piece == "doc") return FileKind(FileKind::document);
  return FileKind::fromRawValue(piece);
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
}

// A non-negative finite number with an optional sign, digits, fraction and
// exponent, and nothing else.
std::optional<double> readNumber(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s[0] == '+' || s[0] == '-') return std::nullopt;
  double v = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  if (negative) v = -v;
  if (v < 0) return std::nullopt;
  return v == 0 ? 0.0 : v;
}

std::optional<int64_t> sizeValue(std::string_view text) {
  struct Unit {
    std::string_view suffix;
    double factor;
  };
  static constexpr Unit units[] = {
      {"tb", 1099511627776.0}, {"gb", 1073741824.0}, {"mb", 1048576.0}, {"kb", 1024.0}, {"b", 1.0}};
  double factor = 1.0;
  for (const auto& u : units) {
    if (text.ends_with(u.suffix)) {
      text.remove_suffix(u.suffix.size());
      factor = u.factor;
      break;
    }
  }
  const auto number = readNumber(text);
  if (!number) return std::nullopt;
  const double product = *number * factor;
  if (!(product < 9223372036854775808.0)) return std::nullopt;
  return static_cast<int64_t>(product);
}

std::optional<SizeRange> parseSize(std::string_view arg) {
  std::string t = platform::lowercaseFull(arg);
  std::erase(t, ' ');
  replaceAll(t, "мб", "mb");
  replaceAll(t, "кб", "kb");
  replaceAll(t, "гб", "gb");
  replaceAll(t, "тб", "tb");
  replaceAll(t, "б", "b");
  if (t.find("..") != std::string::npos) {
    std::vector<std::string_view> parts;
    size_t i = 0;
    for (;;) {
      const size_t j = t.find("..", i);
      if (j == std::string::npos) {
        parts.push_back(std::string_view(t).substr(i));
        break;
      }
      parts.push_back(std::string_view(t).substr(i, j - i));
      i = j + 2;
    }
    if (parts.size() != 2 || parts[0].empty() || parts[1].empty()) return std::nullopt;
    const auto lo = sizeValue(parts[0]);
    const auto hi = sizeValue(parts[1]);
    if (!lo || !hi) return std::nullopt;
    return SizeRange{lo, hi};
  }
  struct Prefix {
    std::string_view text;
    bool lower;
  };
  static constexpr Prefix prefixes[] = {{">=", true}, {"<=", false}, {">", true}, {"<", false}};
  for (const auto& p : prefixes) {
    if (std::string_view(t).starts_with(p.text)) {
      const auto v = sizeValue(std::string_view(t).substr(p.text.size()));
      if (!v) return std::nullopt;
      return p.lower ? SizeRange{v, std::nullopt} : SizeRange{std::nullopt, v};
    }
  }
  const auto v = sizeValue(t);
  if (!v) return std::nullopt;
  return SizeRange{v, v};
}

// The moment text names under a fixed pattern, when the whole text reads.
std::optional<int64_t> parseWithPattern(const icu::UnicodeString& text, const char* pattern) {
  UErrorCode st = U_ZERO_ERROR;
  icu::SimpleDateFormat fmt(icu::UnicodeString::fromUTF8(pattern), icu::Locale::getDefault(), st);
  if (U_FAILURE(st)) return std::nullopt;
  fmt.setLenient(false);
  icu::ParsePosition pos(0);
  const UDate d = fmt.parse(text, pos);
  if (pos.getErrorIndex() >= 0 || pos.getIndex() != text.length() || !std::isfinite(d)) return std::nullopt;
  return static_cast<int64_t>(std::trunc(d / 1000.0));
}

std::optional<DateRange> parseDate(std::string_view arg, int64_t now) {
  using LocalCalendar::Unit;
  const std::string lower = platform::lowercaseFull(arg);
  struct Keyword {
    std::string_view word;
    Unit unit;
    int back;
  };
  static constexpr Keyword keywords[] = {{"today", Unit::day, 0},      {"week", Unit::day, 7},
                                         {"month", Unit::month, 1},    {"3months", Unit::month, 3},
                                         {"quarter", Unit::month, 3},  {"year", Unit::year, 1}};
  if (lower == "yesterday") {
    const auto s = LocalCalendar::startOfDay(now);
    if (!s) return std::nullopt;
    const auto from = LocalCalendar::add(*s, Unit::day, -1);
    if (!from) return std::nullopt;
    return DateRange{from, *s - 1};
  }
  for (const auto& k : keywords) {
    if (lower != k.word) continue;
    const auto s = LocalCalendar::startOfDay(now);
    if (!s) return std::nullopt;
    const auto from = k.back == 0 ? s : LocalCalendar::add(*s, k.unit, -k.back);
    if (!from) return std::nullopt;
    return DateRange{from, std::nullopt};
  }
  struct Format {
    const char* pattern;
    Unit period;
  };
  static constexpr Format formats[] = {
      {"yyyy-MM-dd", Unit::day}, {"dd.MM.yyyy", Unit::day}, {"yyyy-MM", Unit::month}, {"yyyy", Unit::year}};
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(arg.data(), static_cast<int32_t>(arg.size())));
  for (const auto& f : formats) {
    const auto d = parseWithPattern(text, f.pattern);
    if (!d) continue;
    const auto next = LocalCalendar::add(*d, f.period, 1);
    return DateRange{d, next ? *next - 1 : *d};
  }
  return std::nullopt;
}

void applyOperator(std::string_view kind, std::string_view arg, QueryFilter& f, int64_t now) {
  if (kind == "ext") {
    for (const auto& piece : splitDroppingEmpty(arg, '|')) {
      std::string e = platform::lowercaseFull(trimmed(piece, isDotOrBlank));
      if (!e.empty()) f.extensions.insert(std::move(e));
    }
  } else if (kind == "kind") {
    for (const auto& piece : splitDroppingEmpty(arg, ',')) {
      const std::string k = platform::lowercaseFull(trimmed(piece, isWhiteSpace));
      if (k.empty()) continue;  // "kind:image," names nothing more
      if (const auto fk = kindNamed(k)) {
        f.kinds.insert(*fk);
      } else {
        f.issues.push_back("Неизвестный тип: " + k);
      }
    }
  } else if (kind == "size") {
    if (const auto r = parseSize(arg)) {
      f.size = *r;
    } else {
      f.issues.push_back("Не удалось разобрать размер: " + std::string(arg));
    }
  } else if (kind == "date") {
    if (const auto r = parseDate(arg, now)) {
      f.modified = *r;
    } else {
      f.issues.push_back("Не удалось разобрать дату: " + std::string(arg));
    }
  } else if (kind == "in" || kind == "under") {
    if (arg.starts_with('/')) {
      f.pathPrefixes.emplace_back(arg);
    } else {
      f.issues.emplace_back(kPathIssue);
    }
  } else if (kind == "hidden") {
    f.hiddenOnly = arg == "true" || arg == "1";
  } else if (kind == "tag") {
    for (const auto& piece : splitDroppingEmpty(arg, ',')) {
      std::string t = platform::lowercaseFull(trimmed(piece, isWhiteSpace));
      if (!t.empty()) f.tags.insert(std::move(t));
    }
  }
  // "package" is accepted and adds nothing.
}

struct OperatorWord {
  std::string name;  // lowercased
  std::string_view arg;
};

// name ":" arg with a known name and a non-empty argument.
std::optional<OperatorWord> operatorWord(std::string_view word) {
  const size_t colon = word.find(':');
  if (colon == std::string_view::npos || colon + 1 >= word.size()) return std::nullopt;
  std::string name = platform::lowercaseFull(word.substr(0, colon));
  if (!QueryFilter::operators().contains(name)) return std::nullopt;
  return OperatorWord{std::move(name), word.substr(colon + 1)};
}

std::vector<std::string> splitWords(std::string_view text) {
  std::vector<std::string> words;
  std::string cur;
  bool quoted = false;
  for (std::string_view ch : Graphemes::split(text)) {
    if (ch == "\"") {
      quoted = !quoted;
    } else if (ch == " " && !quoted) {
      if (!cur.empty()) words.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += ch;
    }
  }
  if (!cur.empty()) words.push_back(std::move(cur));
  return words;
}

void classify(const std::string& word, QueryFilter& f, int64_t now) {
  const auto chars = Graphemes::split(word);
  // Negation.
  if (chars.size() >= 2 && chars[0] == "!") {
    const std::string_view body = std::string_view(word).substr(1);
    if (const auto op = operatorWord(body)) {
      if (op->name == "ext") {
        for (const auto& piece : splitDroppingEmpty(op->arg, '|')) {
          std::string e = platform::lowercaseFull(trimmed(piece, isDotOrBlank));
          if (!e.empty()) f.excludedExtensions.insert(std::move(e));
        }
      } else if (op->name == "kind") {
        for (const auto& piece : splitDroppingEmpty(op->arg, ',')) {
          if (const auto fk = kindNamed(platform::lowercaseFull(trimmed(piece, isWhiteSpace))))
            f.excludedKinds.insert(*fk);
        }
      } else {
        f.issues.push_back("Отрицание для «" + op->name + "» не поддерживается");
      }
      return;
    }
    std::string term = Bytes::lowercased(body);
    if (!term.empty()) f.excludeTerms.push_back(std::move(term));
    return;
  }
  if (const auto op = operatorWord(word)) {
    applyOperator(op->name, op->arg, f, now);
    return;
  }
  if (auto re = QueryFilter::parseRegex(word)) {
    f.regexes.push_back(std::move(*re));
    return;
  }
  if (chars.size() >= 2 && chars[0] == "/") {
    f.pathFragments.push_back(platform::lowercaseFull(word));
    return;
  }
  if (word.find_first_of("*?") != std::string::npos) {
    if (chars.size() <= 200) {
      f.globs.push_back(platform::lowercaseFull(word));
    } else {
      f.issues.emplace_back("Шаблон слишком длинный");
    }
    return;
  }
  std::vector<std::string> group;
  for (const auto& piece : splitDroppingEmpty(word, '|')) {
    std::string term = Bytes::lowercased(piece);
    if (!term.empty()) group.push_back(std::move(term));
  }
  if (!group.empty()) f.andTerms.push_back(std::move(group));
}

}  // namespace

// ---------------------------------------------------------------- QueryFilter

const std::set<std::string, std::less<>>& QueryFilter::operators() {
  static const std::set<std::string, std::less<>> ops = {"ext", "kind",   "size",    "date", "in",
                                                         "under", "hidden", "package", "tag"};
  return ops;
}

bool QueryFilter::isEmpty() const {
  return andTerms.empty() && excludeTerms.empty() && kinds.empty() && extensions.empty() && excludedKinds.empty() &&
         excludedExtensions.empty() && regexes.empty() && globs.empty() && tags.empty() && pathPrefixes.empty() &&
         size.isEmpty() && modified.isEmpty() && !hiddenOnly;
}

std::optional<Regex> QueryFilter::parseRegex(std::string_view word) {
  if (word.empty() || word[0] != '/') return std::nullopt;
  const std::string text = platform::repairUtf8(word);
  if (Graphemes::split(text).size() < 3) return std::nullopt;
  std::string_view rest = std::string_view(text).substr(1);
  bool caseSensitive = false;
  if (rest.ends_with("/c")) {
    rest.remove_suffix(2);
    caseSensitive = true;
  } else if (rest.ends_with('/')) {
    rest.remove_suffix(1);
  } else {
    return std::nullopt;
  }
  if (rest.empty() || Graphemes::split(rest).size() > 300) return std::nullopt;
  return Regex::compile(rest, caseSensitive);
}

QueryFilter QueryFilter::parse(std::string_view text) { return parse(text, LocalCalendar::now()); }

QueryFilter QueryFilter::parse(std::string_view text, int64_t now) {
  QueryFilter f;
  // The line may come from anywhere; the parser reads it as repaired UTF-8.
  const std::string line = platform::repairUtf8(text);
  try {
    for (const auto& word : splitWords(line)) classify(word, f, now);
  } catch (const std::exception&) {
    // Only allocation can fail here; keep what was parsed so far.
  }
  return f;
}
