#include "index/MetaMatcher.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>

#include "index/Bytes.h"
#include "index/FileIndex.h"
#include "index/QueryFilter.h"
#include "index/SearchBudget.h"
#include "index/TagIndex.h"
#include "platform/Text.h"

namespace {

// The lowercased extension of an entry as filters see it: the bytes after the
// last dot that is not the first byte. A view into lowers when the bytes are
// valid UTF-8, else the repaired text in scratch.
std::string_view extensionOf(const FileIndex& ix, int32_t i, std::string& scratch) {
  const std::string_view low = ix.rawLower(i);
  for (size_t k = low.size(); k-- > 1;) {
    if (low[k] != '.') continue;
    const std::string_view ext = low.substr(k + 1);
    if (platform::isValidUtf8(ext)) return ext;
    scratch = platform::repairUtf8(ext);
    return scratch;
  }
  return {};
}

bool underPrefix(std::string_view path, std::string_view prefix) {
  if (prefix.ends_with('/')) return path.starts_with(prefix);  // "/" and "/home/" alike
  if (path == prefix) return true;
  return path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '/';
}

// Sparse transitions of one automaton node.
using Edges = std::vector<std::pair<uint8_t, int32_t>>;

int32_t edge(const Edges& edges, uint8_t c) {
  for (const auto& [b, n] : edges)
    if (b == c) return n;
  return -1;
}

// Packed folder state: bit 31 says the state is known, bit 30 that a
// fragment lies inside the folder's path, bits 0-29 the fragment automaton's
// state; the upper half is the prefix automaton's state.
constexpr uint64_t kKnown = uint64_t{1} << 31;
constexpr uint64_t kContained = uint64_t{1} << 30;
constexpr uint64_t kStateMask = kContained - 1;

}  // namespace

struct MetaMatcher::Automata {
  // Fragments: every fragment at once over the lowercased path bytes (a
  // keyword automaton with failure links), the root's moves resolved.
  struct FragNode {
    Edges next;
    int32_t fail = 0;
    bool out = false;  // a fragment ends here or at a suffix of here
  };
  std::vector<FragNode> frag;
  std::array<int32_t, 256> rootNext{};
  // The longest run of bytes after a fragment's last slash. Names hold no
  // slash, so a fragment that reaches into a name ends within this many of
  // its first bytes.
  size_t longestTail = 0;

  // Prefixes: a trie of each prefix followed by "/" over the raw path bytes.
  // A path that runs through an accepting node lies below a prefix; one that
  // ends on an exact node equals a prefix written without a final slash.
  static constexpr int32_t dead = -1;
  static constexpr int32_t accepted = -2;
  struct PrefixNode {
    Edges next;
    bool accept = false;
    bool exact = false;
  };
  std::vector<PrefixNode> prefix;

  explicit Automata(const QueryFilter& f) {
    if (!f.pathFragments.empty()) buildFragments(f.pathFragments);
    if (!f.pathPrefixes.empty()) buildPrefixes(f.pathPrefixes);
  }

  void buildFragments(const std::vector<std::string>& fragments) {
    frag.emplace_back();
    for (const auto& s : fragments) {
      int32_t at = 0;
      for (unsigned char c : s) {
        int32_t n = edge(frag[at].next, c);
        if (n < 0) {
          n = static_cast<int32_t>(frag.size());
          frag[at].next.emplace_back(c, n);
          frag.emplace_back();
        }
        at = n;
      }
      frag[at].out = true;
      longestTail = std::max(longestTail, s.size() - s.rfind('/') - 1);
    }
    rootNext.fill(0);
    std::deque<int32_t> queue;
    for (const auto& [c, n] : frag[0].next) {
      rootNext[c] = n;
      queue.push_back(n);
    }
    while (!queue.empty()) {
      const int32_t s = queue.front();
      queue.pop_front();
      for (const auto& [c, n] : frag[s].next) {
        frag[n].fail = stepFragment(frag[s].fail, c);
        frag[n].out = frag[n].out || frag[frag[n].fail].out;
        queue.push_back(n);
      }
    }
  }

  void buildPrefixes(const std::vector<std::string>& prefixes) {
    prefix.emplace_back();
    for (const auto& p : prefixes) {
      // "/home/" and "/home" both cover what lies below /home; only the
      // second also covers /home itself.
      const bool slash = p.ends_with('/');
      const std::string key = (slash ? p.substr(0, p.size() - 1) : p) + "/";
      int32_t at = 0;
      for (size_t k = 0; k < key.size(); ++k) {
        if (k + 1 == key.size() && !slash) prefix[static_cast<size_t>(at)].exact = true;
        const auto c = static_cast<uint8_t>(key[k]);
        int32_t n = edge(prefix[static_cast<size_t>(at)].next, c);
        if (n < 0) {
          n = static_cast<int32_t>(prefix.size());
          prefix[static_cast<size_t>(at)].next.emplace_back(c, n);
          prefix.emplace_back();
        }
        at = n;
      }
      prefix[static_cast<size_t>(at)].accept = true;
    }
  }

  int32_t stepFragment(int32_t s, uint8_t c) const {
    for (;;) {
      if (s == 0) return rootNext[c];
      const int32_t n = edge(frag[static_cast<size_t>(s)].next, c);
      if (n >= 0) return n;
      s = frag[static_cast<size_t>(s)].fail;
    }
  }
  // Feeds the bytes; sets hit when a fragment ends on the way.
  int32_t feedFragments(int32_t s, std::string_view bytes, bool& hit) const {
    for (unsigned char c : bytes) {
      s = stepFragment(s, c);
      if (frag[static_cast<size_t>(s)].out) {
        hit = true;
        return s;
      }
    }
    return s;
  }

  int32_t feedPrefixes(int32_t s, std::string_view bytes) const {
    for (unsigned char c : bytes) {
      if (s < 0) return s;
      s = edge(prefix[static_cast<size_t>(s)].next, c);
      if (s < 0) return dead;
      if (prefix[static_cast<size_t>(s)].accept) return accepted;
    }
    return s;
  }
  bool prefixMatch(int32_t s) const {
    return s == accepted || (s >= 0 && prefix[static_cast<size_t>(s)].exact);
  }
};

void MetaMatcher::FreeDeleter::operator()(uint64_t* p) const { std::free(p); }

MetaMatcher::MetaMatcher(const FileIndex& index, const QueryFilter& filter, bool ignoreTags, BudgetMeter* meter)
    : ix_(index), f_(filter), ignoreTags_(ignoreTags), meter_(meter) {
  if (hasPathConditions()) automata_ = std::make_unique<Automata>(filter);
  const QueryFilter& f = filter;
  open_ = !f.hiddenOnly && f.kinds.empty() && f.excludedKinds.empty() && f.extensions.empty() &&
          f.excludedExtensions.empty() && f.size.isEmpty() && f.modified.isEmpty() && !hasPathConditions() &&
          (ignoreTags || f.tags.empty());
}

MetaMatcher::~MetaMatcher() = default;

bool MetaMatcher::hasPathConditions() const { return !f_.pathFragments.empty() || !f_.pathPrefixes.empty(); }

bool MetaMatcher::test(int32_t i) {
  const auto k = static_cast<size_t>(i);
  const QueryFilter& f = f_;
  if (f.hiddenOnly && ((ix_.flags[k] & FileIndex::flagHidden) != 0) != *f.hiddenOnly) return false;
  if (!f.kinds.empty() || !f.excludedKinds.empty()) {
    const FileKind kd = ix_.kind(i);
    if (!f.kinds.empty() && !f.kinds.contains(kd)) return false;
    if (f.excludedKinds.contains(kd)) return false;
  }
  if (!f.extensions.empty() || !f.excludedExtensions.empty()) {
    const std::string_view ext = extensionOf(ix_, i, scratch_);
    if (!f.extensions.empty() && (ext.empty() || !f.extensions.contains(ext))) return false;
    if (f.excludedExtensions.contains(ext)) return false;
  }
  const int64_t sz = ix_.sizes[k];
  if (f.size.min && sz < *f.size.min) return false;
  if (f.size.max && sz > *f.size.max) return false;
  const int64_t mt = ix_.mtimes[k];
  if (f.modified.from && mt < *f.modified.from) return false;
  if (f.modified.to && mt > *f.modified.to) return false;
  if (automata_ && !pathsMatch(i)) return false;
  if (!ignoreTags_ && !f.tags.empty()) {
    // Reading tags may touch the disk.
    if (meter_) meter_->spend(BudgetMeter::heavyUnits);
    return TagIndex::shared().matches(i, f.tags, &ix_);
  }
  return true;
}

namespace {

// The name as the lowercased path holds it, or at least its first bytes
// (whole characters) up to a given length: the index's lowercased twin when
// its table lowercasing is the full one, else lowercased afresh.
std::string_view lowerName(const FileIndex& ix, int32_t i, std::string& scratch, size_t enough = SIZE_MAX) {
  std::string_view raw = ix.rawName(i);
  size_t take = std::min(raw.size(), enough);
  while (take < raw.size() && (static_cast<unsigned char>(raw[take]) & 0xC0) == 0x80) ++take;
  if (Bytes::lowercasedIsFull(raw.substr(0, take))) return ix.rawLower(i).substr(0, take);
  scratch = platform::lowercaseFull(raw);
  return scratch;
}

bool validParent(const FileIndex& ix, int32_t i) {
  const int32_t p = ix.parents[static_cast<size_t>(i)];
  return p >= 0 && p < i;
}

}  // namespace

uint64_t MetaMatcher::folderState(int32_t folder) {
  if (!memo_) {
    memo_.reset(static_cast<uint64_t*>(std::calloc(ix_.count(), sizeof(uint64_t))));
    if (!memo_) throw std::bad_alloc();
  }
  const Automata& a = *automata_;
  const bool frags = !a.frag.empty();
  const bool prefixes = !a.prefix.empty();
  chain_.clear();
  for (int32_t cur = folder;;) {
    if (memo_[static_cast<size_t>(cur)]) break;
    chain_.push_back(cur);
    if (ix_.isRoot(cur) || !validParent(ix_, cur)) break;
    cur = ix_.parents[static_cast<size_t>(cur)];
  }
  // From the top down: each folder continues from its parent's state.
  for (size_t k = chain_.size(); k-- > 0;) {
    const int32_t x = chain_[k];
    int32_t fs = 0, ps = 0;
    bool contained = false;
    std::string_view lowerPart, rawPart;
    std::string mountLower;
    if (ix_.isRoot(x)) {
      // A volume root's children hang below its mount ("/" adds nothing).
      const uint8_t v = ix_.vol[static_cast<size_t>(x)];
      if (v < ix_.volumes.size() && ix_.volumes[v].mount != "/") rawPart = ix_.volumes[v].mount;
      mountLower = platform::lowercaseFull(rawPart);
      lowerPart = mountLower;
    } else {
      lowerPart = lowerName(ix_, x, scratch_);
      rawPart = ix_.rawName(x);
      if (validParent(ix_, x)) {
        const uint64_t parent = memo_[static_cast<size_t>(ix_.parents[static_cast<size_t>(x)])];
        fs = static_cast<int32_t>(parent & kStateMask);
        contained = parent & kContained;
        ps = static_cast<int32_t>(static_cast<int64_t>(parent >> 32) - 2);
        if (frags && !contained) fs = a.feedFragments(fs, "/", contained);
        if (prefixes) ps = a.feedPrefixes(ps, "/");
      }
      // Without a parent the path is relative: the names alone.
    }
    if (frags && !contained) fs = a.feedFragments(fs, lowerPart, contained);
    if (prefixes) ps = a.feedPrefixes(ps, rawPart);
    memo_[static_cast<size_t>(x)] = kKnown | (contained ? kContained : 0) | static_cast<uint64_t>(fs) |
                                    (static_cast<uint64_t>(ps + 2) << 32);
    if (meter_) meter_->spend(BudgetMeter::folderUnits);
  }
  return memo_[static_cast<size_t>(folder)];
}

bool MetaMatcher::pathsMatch(int32_t i) {
  const Automata& a = *automata_;
  if (ix_.isRoot(i) || !validParent(ix_, i)) {
    // Volume roots and entries without a parent: the path as built.
    const std::string full = ix_.path(i);
    if (!f_.pathFragments.empty()) {
      const std::string low = platform::lowercaseFull(full);
      if (std::none_of(f_.pathFragments.begin(), f_.pathFragments.end(),
                       [&](const std::string& frag) { return low.find(frag) != std::string::npos; }))
        return false;
    }
    return f_.pathPrefixes.empty() || std::any_of(f_.pathPrefixes.begin(), f_.pathPrefixes.end(),
                                                  [&](const std::string& p) { return underPrefix(full, p); });
  }
  const uint64_t s = folderState(ix_.parents[static_cast<size_t>(i)]);
  if (!a.prefix.empty()) {
    int32_t ps = static_cast<int32_t>(static_cast<int64_t>(s >> 32) - 2);
    if (ps != Automata::accepted) {
      ps = a.feedPrefixes(a.feedPrefixes(ps, "/"), ix_.rawName(i));
      if (!a.prefixMatch(ps)) return false;
    }
  }
  if (!a.frag.empty() && !(s & kContained)) {
    bool hit = false;
    const int32_t fs = a.feedFragments(static_cast<int32_t>(s & kStateMask), "/", hit);
    if (!hit) a.feedFragments(fs, lowerName(ix_, i, scratch_, a.longestTail), hit);
    if (!hit) return false;
  }
  return true;
}
