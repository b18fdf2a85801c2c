// Pages keyed by page number, owned by the list: the page cache's shared list and each session's
// dirty list. Lookups hash; the ascending order is built only when asked for (commits walk the
// dirty pages in page order), and the least recently released page is the head of an intrusive
// list, so that every cache step is O(1).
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
  // Pages point back at their list and the release order links map nodes: the list stays put.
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
  void Clear();

  // Marks the page as released just now; stamped pages are the candidates for eviction.
  void Stamp(int32_t pageNo);
  // Withdraws the page from eviction (it is in use again).
  void Unstamp(int32_t pageNo);
  // The stamped page released longest ago, or nullptr.
  TVODPage* Oldest() const { return FOldest == nullptr ? nullptr : FOldest->Page.get(); }

 private:
  // Map nodes do not move, so the release order can link them directly.
  struct TVODPageElement {
    std::unique_ptr<TVODPage> Page;
    TVODPageElement* Older = nullptr;
    TVODPageElement* Newer = nullptr;
    bool Stamped = false;
  };

  TVODPageElement& ElementOf(int32_t pageNo);
  void Unlink(TVODPageElement& element);
  void SortKeys() const;

  std::unordered_map<int32_t, TVODPageElement> FItems;
  TVODPageElement* FOldest = nullptr;
  TVODPageElement* FNewest = nullptr;
  // Ascending page numbers, rebuilt on the first ordered access after a change.
  mutable std::vector<int32_t> FSortedKeys;
  mutable bool FSorted = true;
};

}  // namespace vod
