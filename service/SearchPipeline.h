#pragma once
// The service's answers to a typed query and to the duplicate finder: each
// request runs on the data queue within its time budget and is answered on
// the main thread. Keeps, per requester, the number of its latest search, so
// that an older one still queued or running sees it has been replaced.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "index/FileIndex.h"
#include "service/SearchResponse.h"

class ServiceCore;
struct QueryFilter;
struct FacetChoice;
class SearchBudget;

class SearchPipeline {
 public:
  // `searchSeconds`, `tagScanSeconds`: the time limits, read at each request.
  SearchPipeline(ServiceCore& core, const double& searchSeconds, const double& tagScanSeconds);

  void search(const std::string& text, const FilterState& filters, SortMode sort, int limit,
              std::function<void(SearchResponse)> completion, std::weak_ptr<const void> owner);
  void findDuplicates(int limit, std::function<void(SearchResponse)> completion, std::weak_ptr<const void> owner);

 private:
  ResultRow rowFor(const FileIndex& ix, int32_t i) const;
  void answer(std::function<void(SearchResponse)> completion, SearchResponse r, std::weak_ptr<const void> owner);
  SearchResponse runSearch(const std::shared_ptr<QueryFilter>& folded, int limit, SortMode sort, bool textPresent,
                           bool sidebarActive, const std::string& text, const std::shared_ptr<QueryFilter>& textOnly,
                           const FacetChoice& choice, SearchBudget& budget);

  ServiceCore& core_;
  const double& searchSeconds_;
  const double& tagScanSeconds_;

  std::mutex requestersLock_;
  std::map<std::weak_ptr<const void>, std::shared_ptr<std::atomic<uint64_t>>, std::owner_less<>> requesters_;
};
