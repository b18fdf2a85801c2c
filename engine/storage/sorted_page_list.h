// Pages keyed by page number, owned by the list: the page cache's shared list and each session's
// dirty list. Lookups go through a small open-addressing table (every page access makes one or
// two, so they must stay within a few cache lines); the ascending order is built only when asked
// for (commits walk the dirty pages in page order), and the pages not in use are linked through
// the pages themselves in the order they were released, so that every cache step is O(1).
#pragma once

#include <cstdint>
#include <memory>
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

  int32_t ItemCount() const { return FCount; }
  bool Empty() const { return FCount == 0; }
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
  // Linear probing over a power-of-two table at most half full; a removal shifts the entries
  // behind it back, so there are no tombstones.
  struct TVODSlot {
    int32_t PageNo = 0;
    std::unique_ptr<TVODPage> Page;  // empty slot when null
  };
  std::size_t Home(int32_t pageNo) const {
    return (static_cast<uint32_t>(pageNo) * 0x9E3779B1u) >> FShift;
  }
  std::size_t SlotOf(int32_t pageNo) const;  // the slot holding the page, or an empty one
  void Grow();
  std::unique_ptr<TVODPage> TakeSlot(std::size_t slot);

  TVODPage* Unlinked(TVODPage* page);
  void SortKeys() const;

  std::vector<TVODSlot> FSlots;
  int32_t FCount = 0;
  int FShift = 32;
  TVODPage* FOldest = nullptr;
  TVODPage* FNewest = nullptr;
  // Ascending page numbers, rebuilt on the first ordered access after a change.
  mutable std::vector<int32_t> FSortedKeys;
  mutable bool FSorted = true;
};

}  // namespace vod
