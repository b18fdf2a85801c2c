// Pages keyed by page number, owned by the list: the page cache's shared list and each session's
// dirty list. Lookups hash; the ascending order is built only when asked for (commits walk the
// dirty pages in page order), and the pages not in use are linked through the pages themselves in
// the order they were released, so that every cache step is O(1).
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/storage/page.h"

namespace vod {

class TVODSortedPageList {
 public:
  TVODSortedPageList() = default;
  // Pages point back at their list: the list stays put.
  TVODSortedPageList(const TVODSortedPageList&) = delete;
  TVODSortedPageList& operator=(const TVODSortedPageList&) = delete;
  ~TVODSortedPageList() { Clear(); }

  int32_t ItemCount() const { return static_cast<int32_t>(FItems.size()); }
  bool Empty() const { return FItems.empty(); }
  // The page at index (ascending page numbers).
  TVODPage* At(int32_t index) const;

  TVODPage* Find(int32_t pageNo) const;
  // Takes the page in; its number must not be in the list yet.
  TVODPage* Add(std::unique_ptr<TVODPage> page);
  // Takes the page out and hands it back.
  std::unique_ptr<TVODPage> Extract(int32_t pageNo);
  void Delete(int32_t pageNo) { Extract(pageNo); }
  // Takes the first count pages out at once, in ascending order.
  std::vector<std::unique_ptr<TVODPage>> ExtractFirst(int32_t count);
  // Files a page of the list under another number, which must not be in the list yet; the page
  // is withdrawn from eviction. Nothing is allocated.
  void Renumber(TVODPage* page, int32_t newPageNo);
  void Clear();

  // Marks a page of the list as released just now; released pages are the candidates for
  // eviction, the oldest first.
  void Stamp(TVODPage* page);
  // Marks a page of the list as released and first in line for eviction.
  void StampOldest(TVODPage* page);
  // Withdraws the page from eviction (it is in use again).
  void Unstamp(TVODPage* page);
  // The page released longest ago, or nullptr.
  TVODPage* Oldest() const { return FOldest; }

 private:
  TVODPage* Unlinked(TVODPage* page);
  void SortKeys() const;

  std::unordered_map<int32_t, std::unique_ptr<TVODPage>> FItems;
  TVODPage* FOldest = nullptr;
  TVODPage* FNewest = nullptr;
  // Ascending page numbers, rebuilt on the first ordered access after a change.
  mutable std::vector<int32_t> FSortedKeys;
  mutable bool FSorted = true;
};

}  // namespace vod
