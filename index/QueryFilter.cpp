#include "index/QueryFilter.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <atomic>
#include <charconv>
#include <cmath>

#include "index/Bytes.h"
#include "index/Graphemes.h"
#include "index/LocalCalendar.h"
#include "index/SearchBudget.h"
#include "platform/Text.h"

// ---------------------------------------------------------------- Regex

struct Regex::Compiled {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  // The same limits, a tenth of the steps: the first try once the
  // expression has often run into its limits (the names it gives up on are
  // decided by the later steps just the same).
  pcre2_match_context* quickContext = nullptr;
  // Set once the automaton matcher has refused the expression (it holds a
  // back reference or another item only backtracking can run).
  mutable std::atomic<bool> noAutomaton{false};
  mutable std::atomic<uint32_t> givenUp{0};
  ~Compiled() {
    if (quickContext) pcre2_match_context_free(quickContext);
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
  compiled->quickContext = pcre2_match_context_create(nullptr);
  if (!compiled->context || !compiled->quickContext) return std::nullopt;
  pcre2_set_match_limit(compiled->context, matchLimit);
  pcre2_set_depth_limit(compiled->context, depthLimit);
  pcre2_set_match_limit(compiled->quickContext, matchLimit / 10);
  pcre2_set_depth_limit(compiled->quickContext, depthLimit);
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

// The matcher gave up at one of its limits rather than deciding.
bool gaveUp(int rc) {
  return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
         rc == PCRE2_ERROR_JIT_STACKLIMIT || rc == PCRE2_ERROR_NOMEMORY || rc == PCRE2_ERROR_DFA_WSSIZE ||
         rc == PCRE2_ERROR_DFA_RECURSE;
}

// The automaton matcher: every way through the expression at once, no
// backtracking, so its work grows with the name's length times the
// expression's size. Returns its pcre2 result.
int automatonMatch(const pcre2_code* code, const pcre2_match_context* ctx, std::string_view text,
                   pcre2_match_data* md) {
  thread_local std::vector<int> workspace(4096);
  const auto run = [&] {
    return pcre2_dfa_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, PCRE2_DFA_SHORTEST, md,
                           const_cast<pcre2_match_context*>(ctx), workspace.data(), workspace.size());
  };
  int rc = run();
  if (rc == PCRE2_ERROR_DFA_WSSIZE && workspace.size() < 65536) {
    workspace.resize(65536);
    rc = run();
  }
  return rc;
}

}  // namespace

Regex::Verdict Regex::decide(std::string_view text, SearchBudget* budget) const {
  return decideChecked(text, budget).value_or(Verdict::no);
}

std::optional<Regex::Verdict> Regex::decideChecked(std::string_view text, SearchBudget* budget) const {
  if (!code_) return Verdict::no;
  pcre2_match_data* md = threadMatchData();
  if (!md) return Verdict::no;
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  const bool oftenGivesUp = code_->givenUp.load(std::memory_order_relaxed) >= 16;
  int rc = pcre2_match(code_->code, subject, text.size(), 0, 0, md,
                       oftenGivesUp ? code_->quickContext : code_->context);
  if (rc >= 0) return Verdict::yes;
  // The matcher checks the text's encoding before it starts; the retries
  // below may skip that check.
  if (rc <= PCRE2_ERROR_UTF8_ERR1 && rc >= PCRE2_ERROR_UTF8_ERR21) return std::nullopt;
  if (!gaveUp(rc)) return Verdict::no;  // no match, or an error no retry would mend
  if (!oftenGivesUp) code_->givenUp.fetch_add(1, std::memory_order_relaxed);

  if (!code_->noAutomaton.load(std::memory_order_relaxed)) {
    rc = automatonMatch(code_->code, code_->context, text, md);
    if (rc >= 0) return Verdict::yes;  // 0: matched, more matches than offsets
    if (rc == PCRE2_ERROR_NOMATCH) return Verdict::no;
    if (!gaveUp(rc)) code_->noAutomaton.store(true, std::memory_order_relaxed);
  }

  // Each start position on its own, with fresh limits: a match that starts
  // later is found even when an earlier start exhausts the limits.
  bool undecided = false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t start = 0; start <= text.size();) {
    if (budget && budget->check()) return Verdict::undecided;  // the search is stopping anyway
    rc = pcre2_match(code_->code, subject, text.size(), start, PCRE2_ANCHORED, md, code_->context);
    if (rc >= 0) return Verdict::yes;
    if (gaveUp(rc)) undecided = true;
    // The next code point (the text is valid UTF-8).
    ++start;
    while (start < text.size() && (bytes[start] & 0xC0) == 0x80) ++start;
  }
  if (!undecided) return Verdict::no;
  if (budget) budget->markUndecided();
  return Verdict::undecided;
}

Regex::Verdict Regex::decideName(std::string_view rawName, SearchBudget* budget) const {
  // Nearly every name is valid UTF-8: the matcher's own check of the
  // encoding finds the rest, so no name is read twice before it is matched.
  if (const auto v = decideChecked(rawName, budget)) return *v;
  return decide(platform::repairUtf8(rawName), budget);
}

// ---------------------------------------------------------------- parsing helpers

namespace {

constexpr std::string_view kPathIssue = "in: нужен полный путь, например in:/Users";

constexpr std::string_view kLongIssue = "Запрос слишком длинный: учтены первые 64 условия";

// How many more conditions the line may add, and whether some were dropped.
struct Room {
  size_t left = QueryFilter::maxConditions;
  bool cut = false;
};

// The non-empty pieces between separators, as many as the room allows; each
// takes one place.
std::vector<std::string> splitDroppingEmpty(std::string_view s, char sep, Room& room) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= s.size()) {
    size_t j = s.find(sep, i);
    if (j == std::string_view::npos) j = s.size();
    if (j > i) {
      if (out.size() == room.left) {
        room.cut = true;
        break;
      }
      out.emplace_back(s.substr(i, j - i));
    }
    i = j + 1;
  }
  room.left -= out.size();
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

// The calendar date that text names under a fixed pattern, when the whole
// text reads. The pattern is read on a clock without time changes, so every
// date has its midnight; where the local day starts is worked out after.
struct CivilDate {
  int year, month, day;  // month 1 to 12
};

std::optional<CivilDate> parseWithPattern(const icu::UnicodeString& text, const char* pattern) {
  UErrorCode st = U_ZERO_ERROR;
  icu::SimpleDateFormat fmt(icu::UnicodeString::fromUTF8(pattern), icu::Locale::getDefault(), st);
  if (U_FAILURE(st)) return std::nullopt;
  fmt.setLenient(false);
  fmt.adoptTimeZone(icu::TimeZone::getGMT()->clone());
  icu::ParsePosition pos(0);
  const UDate d = fmt.parse(text, pos);
  if (pos.getErrorIndex() >= 0 || pos.getIndex() != text.length() || !std::isfinite(d)) return std::nullopt;
  const icu::Calendar* cal = fmt.getCalendar();
  std::unique_ptr<icu::Calendar> c(cal->clone());
  c->setTime(d, st);
  const CivilDate out{c->get(UCAL_EXTENDED_YEAR, st), c->get(UCAL_MONTH, st) + 1, c->get(UCAL_DATE, st)};
  if (U_FAILURE(st)) return std::nullopt;
  return out;
}

// The date one day, month or year later (a month end is clamped).
std::optional<CivilDate> nextPeriod(CivilDate d, LocalCalendar::Unit unit) {
  UErrorCode st = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> c(icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), st));
  if (U_FAILURE(st) || !c) return std::nullopt;
  c->clear();
  c->set(d.year, d.month - 1, d.day);
  const UCalendarDateFields field = unit == LocalCalendar::Unit::day     ? UCAL_DATE
                                    : unit == LocalCalendar::Unit::month ? UCAL_MONTH
                                                                         : UCAL_YEAR;
  c->add(field, 1, st);
  const CivilDate out{c->get(UCAL_EXTENDED_YEAR, st), c->get(UCAL_MONTH, st) + 1, c->get(UCAL_DATE, st)};
  if (U_FAILURE(st)) return std::nullopt;
  return out;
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
    const auto date = parseWithPattern(text, f.pattern);
    if (!date) continue;
    // The period runs from the first instant of its first day to the last
    // second before the next period's first day.
    const auto from = LocalCalendar::startOfDate(date->year, date->month, date->day);
    if (!from) return std::nullopt;
    const auto next = nextPeriod(*date, f.period);
    const auto end = next ? LocalCalendar::startOfDate(next->year, next->month, next->day) : std::nullopt;
    return DateRange{from, end ? *end - 1 : *from};
  }
  return std::nullopt;
}

void applyOperator(std::string_view kind, std::string_view arg, QueryFilter& f, int64_t now, Room& room) {
  if (kind == "ext") {
    for (const auto& piece : splitDroppingEmpty(arg, '|', room)) {
      std::string e = platform::lowercaseFull(trimmed(piece, isDotOrBlank));
      if (!e.empty()) f.extensions.insert(std::move(e));
    }
  } else if (kind == "kind") {
    for (const auto& piece : splitDroppingEmpty(arg, ',', room)) {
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
    for (const auto& piece : splitDroppingEmpty(arg, ',', room)) {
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

void classify(const std::string& word, QueryFilter& f, int64_t now, Room& room) {
  const auto chars = Graphemes::split(word);
  // Negation.
  if (chars.size() >= 2 && chars[0] == "!") {
    const std::string_view body = std::string_view(word).substr(1);
    if (const auto op = operatorWord(body)) {
      if (op->name == "ext") {
        for (const auto& piece : splitDroppingEmpty(op->arg, '|', room)) {
          std::string e = platform::lowercaseFull(trimmed(piece, isDotOrBlank));
          if (!e.empty()) f.excludedExtensions.insert(std::move(e));
        }
      } else if (op->name == "kind") {
        for (const auto& piece : splitDroppingEmpty(op->arg, ',', room)) {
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
    applyOperator(op->name, op->arg, f, now, room);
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
  for (const auto& piece : splitDroppingEmpty(word, '|', room)) {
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
  Room room;
  try {
    for (const auto& word : splitWords(line)) {
      if (room.left == 0) {
        room.cut = true;
        break;
      }
      const size_t before = room.left;
      classify(word, f, now, room);
      if (room.left == before) --room.left;  // every word takes a place
    }
  } catch (const std::exception&) {
    // Only allocation can fail here; keep what was parsed so far.
  }
  if (room.cut) f.issues.emplace_back(kLongIssue);
  return f;
}
