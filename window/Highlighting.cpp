#include "window/Highlighting.h"

#include <QStringList>

#include <unicode/coll.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>

namespace Highlighting {

std::vector<QString> markedTexts(const QString& query) {
  std::vector<QString> out;
  for (const QString& word : query.split(u' ', Qt::SkipEmptyParts)) {
    if (word.startsWith(u'!') || word.contains(u':') || word.startsWith(u'/')) continue;
    const QStringList alternatives = word.split(u'|', Qt::SkipEmptyParts);
    out.push_back(alternatives.isEmpty() ? word : alternatives.front());
  }
  return out;
}

namespace {

icu::UnicodeString unicode(const QString& s) {
  return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), static_cast<int32_t>(s.size()));
}

// The root collator at primary strength: case and accents do not count.
std::unique_ptr<icu::RuleBasedCollator> primaryCollator() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale::getRoot(), status));
  auto* rb = dynamic_cast<icu::RuleBasedCollator*>(c.get());
  if (U_FAILURE(status) || !rb) return nullptr;
  c.release();
  rb->setStrength(icu::Collator::PRIMARY);
  return std::unique_ptr<icu::RuleBasedCollator>(rb);
}

// True when the text has no weight at primary strength (only combining
// marks, soft hyphens and other ignorables): it would match everywhere
// with no length.
bool ignorable(icu::RuleBasedCollator& collator, const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::CollationElementIterator> it(collator.createCollationElementIterator(text));
  if (!it) return true;
  for (int32_t e = it->next(status); U_SUCCESS(status) && e != icu::CollationElementIterator::NULLORDER;
       e = it->next(status)) {
    if (icu::CollationElementIterator::primaryOrder(e) != 0) return false;
  }
  return true;
}

}  // namespace

struct Marker::Impl {
  std::unique_ptr<icu::RuleBasedCollator> collator;
  // One search per marked word; the name is set into each in turn.
  std::vector<std::unique_ptr<icu::StringSearch>> searches;
};

Marker::Marker(const QString& query) : query_(query), impl_(std::make_unique<Impl>()) {
  const std::vector<QString> texts = markedTexts(query);
  if (texts.empty()) return;
  impl_->collator = primaryCollator();
  if (!impl_->collator) return;
  const icu::UnicodeString placeholder(u" ");
  for (const QString& t : texts) {
    const icu::UnicodeString pattern = unicode(t);
    if (ignorable(*impl_->collator, pattern)) continue;
    UErrorCode status = U_ZERO_ERROR;
    auto search = std::make_unique<icu::StringSearch>(pattern, placeholder, impl_->collator.get(), nullptr, status);
    if (U_FAILURE(status)) continue;
    impl_->searches.push_back(std::move(search));
  }
}

Marker::~Marker() = default;

std::vector<Range> Marker::ranges(const QString& name) const {
  std::vector<Range> out;
  if (name.isEmpty() || impl_->searches.empty()) return out;
  const icu::UnicodeString text = unicode(name);
  for (const auto& search : impl_->searches) {
    UErrorCode status = U_ZERO_ERROR;
    search->setText(text, status);
    if (U_FAILURE(status)) continue;
    int32_t last = -1;
    for (int32_t at = search->first(status); U_SUCCESS(status) && at != USEARCH_DONE; at = search->next(status)) {
      const int32_t length = search->getMatchedLength();
      // Each match must move forward and have a length, or the search ends.
      if (length <= 0 || at <= last) break;
      out.push_back({at, length});
      last = at;
    }
  }
  return out;
}

std::vector<Range> ranges(const QString& name, const QString& query) { return Marker(query).ranges(name); }

}  // namespace Highlighting
