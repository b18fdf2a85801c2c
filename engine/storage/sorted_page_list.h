// Pages ordered by page number, owned by the list: the page cache's shared list and each
// session's dirty list. Lookups are binary searches; the least recently released page is found
// without a scan.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/storage/page.h"

namespace vod {

class TVODSortedPageList {
 public:
  TVODSortedPageList() = default;
  TVODSortedPageList(TVODSortedPageList&&) = default;
  TVODSortedPageList& operator=(TVODSortedPageList&&) = default;
  ~TVODSortedPageList() { Clear(); }

  int32_t ItemCount() const { return static_cast<int32_t>(FKeyItems.size()); }
  bool Empty() const { return FKeyItems.empty(); }
  // The page at index (ascending page numbers).
  TVODPage* At(int32_t index) const {
    return FValueItems[static_cast<std::size_t>(index)].Page.get();
  }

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
  TVODPage* Oldest() const;

 private:
  struct TVODPageElement {
    std::unique_ptr<TVODPage> Page;
    uint64_t LRUCount = 0;  // 0 while not stamped
  };
  static constexpr std::size_t kAllocBy = 1000;
  static constexpr std::size_t kMaxAllocBy = 10000;

  std::ptrdiff_t IndexOf(int32_t pageNo) const;  // -1 when absent
  void Reserve();
  void Shrink();

  std::vector<int32_t> FKeyItems;
  std::vector<TVODPageElement> FValueItems;
  std::size_t FAllocBy = kAllocBy;
  std::size_t FDeAllocBy = kAllocBy;
  uint64_t FLRUCount = 0;
  std::map<uint64_t, int32_t> FStamped;  // stamp -> page number
};

}  // namespace vod
