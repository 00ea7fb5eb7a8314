#include "index/MetaMatcher.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "bench/generator.h"
#include "index/FileIndex.h"
#include "index/QueryFilter.h"
#include "platform/Text.h"

namespace {

// The path conditions as written: the full path built for the entry,
// lowercased for fragments, as is for prefixes.
bool pathsMatchAsWritten(const FileIndex& ix, const QueryFilter& f, int32_t i) {
  const std::string path = ix.path(i);
  const std::string low = platform::lowercaseFull(path);
  const bool frag = f.pathFragments.empty() ||
                    std::any_of(f.pathFragments.begin(), f.pathFragments.end(),
                                [&](const std::string& s) { return low.find(s) != std::string::npos; });
  const auto under = [&](const std::string& p) {
    if (p.ends_with('/')) return path.starts_with(p);
    return path == p || (path.starts_with(p) && path.size() > p.size() && path[p.size()] == '/');
  };
  return frag && (f.pathPrefixes.empty() || std::any_of(f.pathPrefixes.begin(), f.pathPrefixes.end(), under));
}

TEST(MetaMatcher, FolderByFolderAgreesWithWholePaths) {
  // A generated tree on "/", a second volume whose mount has capitals and a
  // blank, names beyond the lowercasing table, and entries whose parent
  // chain reaches no volume root.
  auto ix = gen::buildIndex(12'000, 9);
  Volume usb;
  usb.id = usb.mount = "/media/USB Диск";
  usb.name = "USB Диск";
  std::vector<Volume> vols = ix->volumes;
  vols.push_back(usb);
  auto moved = std::make_shared<FileIndex>();
  ASSERT_TRUE(moved->appendVolumeRoots(vols));
  // Keep the generated entries below the first root, then add the others.
  SubtreeBuilder copy;
  for (size_t k = 1; k < ix->count(); ++k) {
    const int32_t p = ix->parents[k];
    copy.add(p <= 0 ? -1 : p - 1, std::string(ix->rawName(static_cast<int32_t>(k))), ix->isDir(static_cast<int32_t>(k)),
             ix->sizes[k], ix->mtimes[k]);
  }
  ASSERT_TRUE(moved->merge(copy, 0, 0));
  const int32_t usbRoot = moved->rootIndices.at(1);
  SubtreeBuilder disk;
  disk.add(-1, "ΣΟΦΙΑΣ", true, 0, 0);
  disk.add(0, "İstanbul Отчёт.PDF", false, 1, 1);
  ASSERT_TRUE(moved->merge(disk, 1, usbRoot));
  SubtreeBuilder docs;
  docs.add(-1, "Docs", true, 0, 0);
  docs.add(0, "report\xFF.txt", false, 1, 1);
  docs.add(0, "Docs", true, 0, 0);
  docs.add(2, "x.txt", false, 1, 1);
  ASSERT_TRUE(moved->merge(docs, 1, usbRoot));
  SubtreeBuilder stray;
  stray.add(-1, "lost", true, 0, 0);
  stray.add(0, "found.txt", false, 1, 1);
  ASSERT_TRUE(moved->merge(stray, 0, std::nullopt));

  // Fragments and prefixes taken from real paths, plus ones that cross a
  // folder boundary, end on a slash, or match nothing.
  const std::string some = moved->path(moved->parents[moved->count() / 2]);
  const std::string deep = moved->path(moved->parents[moved->count() / 3]);
  const std::string someName = platform::lowercaseFull(some.substr(some.rfind('/')));
  using List = std::vector<std::string>;
  struct Case {
    List fragments, prefixes;
    bool anyMatch;
  };
  const Case cases[] = {
      {{"/ro"}, {}, true},
      {{"/pro", "/re"}, {}, true},
      {{"/qq"}, {}, false},
      {{someName + "/"}, {}, true},
      {{platform::lowercaseFull(deep)}, {}, true},
      {{"/usb диск/"}, {}, true},
      {{"/media/usb диск/σοφιας/i̇stanbul"}, {}, true},
      {{"σοφιας/"}, {}, true},
      {{"/docs/docs/x"}, {}, true},
      {{"/report\xEF\xBF\xBD"}, {}, true},
      {{"lost/found"}, {}, true},
      {{}, {"/media/USB Диск"}, true},
      {{}, {"/media/USB Диск/"}, true},
      {{}, {"/media/USB"}, false},
      {{}, {"/"}, true},
      {{}, {some}, true},
      {{}, {some + "/"}, true},
      {{}, {deep, "/nowhere"}, true},
      {{"/x.txt"}, {"/media/USB Диск/Docs/Docs"}, true},
      {{"/ro"}, {some}, true},
  };
  for (const auto& c : cases) {
    QueryFilter f;
    f.pathFragments = c.fragments;
    f.pathPrefixes = c.prefixes;
    const std::string what = (c.fragments.empty() ? std::string() : c.fragments[0]) + " in " +
                             (c.prefixes.empty() ? std::string() : c.prefixes[0]);
    MetaMatcher matcher(*moved, f, true);
    size_t matched = 0, mismatched = 0;
    for (size_t k = 0; k < moved->count(); ++k) {
      const auto i = static_cast<int32_t>(k);
      const bool want = pathsMatchAsWritten(*moved, f, i);
      matched += want;
      if (matcher(i) != want && ++mismatched <= 3) ADD_FAILURE() << what << ": " << moved->path(i) << " should be " << want;
    }
    EXPECT_EQ(mismatched, 0u) << what;
    EXPECT_EQ(matched > 0, c.anyMatch) << what;
  }
}

}  // namespace
