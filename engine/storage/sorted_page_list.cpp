/*
 * Holds owned pages in a linear-probing hash table keyed by page number, and keeps a lazily sorted
 * copy of the keys for ordered access. An eviction chain runs through the pages' own FOlder and
 * FNewer fields, with FOldest and FNewest as its ends. Home hashes multiplicatively, and with
 * FShift = 32 minus log2 of the table size, the top bits of the product pick the slot. Every
 * removal goes through TakeSlot, which shifts the probe run back and clears FSorted. A page
 * leaving the list is first taken off the eviction chain.
 */
#include "engine/storage/sorted_page_list.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>

#include "engine/storage/vod_exception.h"

namespace vod {

std::size_t TVODSortedPageList::SlotOf(int32_t pageNo) const {
  const std::size_t mask = FSlots.size() - 1;
  std::size_t slot = Home(pageNo);
  while (FSlots[slot].Page && FSlots[slot].PageNo != pageNo) slot = (slot + 1) & mask;
  return slot;
}

void TVODSortedPageList::Grow() {
  std::vector<TVODSlot> old = std::move(FSlots);
  const std::size_t size = old.empty() ? 16 : old.size() * 2;
  FSlots = std::vector<TVODSlot>(size);
  // With 16 slots, countr_zero is 4, so FShift is 28 and Home keeps the top 4 bits of the 32-bit
  // product.
  FShift = 32 - std::countr_zero(size);
  for (TVODSlot& entry : old)
    if (entry.Page) FSlots[SlotOf(entry.PageNo)] = std::move(entry);
}

std::unique_ptr<TVODPage> TVODSortedPageList::TakeSlot(std::size_t slot) {
  std::unique_ptr<TVODPage> page = std::move(FSlots[slot].Page);
  --FCount;
  // Move back every entry of the run that the hole would cut off from its home slot.
  const std::size_t mask = FSlots.size() - 1;
  std::size_t hole = slot;
  for (std::size_t next = (hole + 1) & mask; FSlots[next].Page; next = (next + 1) & mask) {
    const std::size_t home = Home(FSlots[next].PageNo);
    // An entry moves into the hole only if its home lies cyclically at or before the hole, so it
    // stays reachable from its home. With 16 slots, hole 5 and an entry at 6 with home 4, 2 >= 1
    // and it moves to 5. An entry at 7 with home 7 gives 0 >= 2, so it stays.
    if (((next - home) & mask) >= ((next - hole) & mask)) {
      FSlots[hole] = std::move(FSlots[next]);
      hole = next;
    }
  }
  FSorted = false;
  return page;
}

void TVODSortedPageList::SortKeys() const {
  if (FSorted) return;
  FSortedKeys.clear();
  FSortedKeys.reserve(static_cast<std::size_t>(FCount));
  for (const TVODSlot& entry : FSlots)
    if (entry.Page) FSortedKeys.push_back(entry.PageNo);
  std::sort(FSortedKeys.begin(), FSortedKeys.end());
  FSorted = true;
}

TVODPage* TVODSortedPageList::At(int32_t index) const {
  SortKeys();
  // The index must lie in [0, ItemCount); the lookup goes through the hash table by key.
  return Find(FSortedKeys[static_cast<std::size_t>(index)]);
}

TVODPage* TVODSortedPageList::Find(int32_t pageNo) const {
  if (FCount == 0) return nullptr;
  return FSlots[SlotOf(pageNo)].Page.get();
}

TVODPage* TVODSortedPageList::Add(std::unique_ptr<TVODPage> page) {
  const int32_t pageNo = page->FPageNo;
  // A duplicate is a caller error and throws std::logic_error rather than a storage error.
  if (Find(pageNo) != nullptr)
    throw std::logic_error("page " + std::to_string(pageNo) + " is already in the list");
  // The table grows before the insert: 16 slots take 8 pages, and the 9th doubles the table to 32.
  // An empty table grows to 16.
  if (2 * (static_cast<std::size_t>(FCount) + 1) > FSlots.size()) Grow();
  TVODSlot& slot = FSlots[SlotOf(pageNo)];
  // The back pointer is what Renumber checks for membership.
  page->FParentList = this;
  slot.PageNo = pageNo;
  slot.Page = std::move(page);
  ++FCount;
  FSorted = false;
  return slot.Page.get();
}

std::unique_ptr<TVODPage> TVODSortedPageList::Extract(int32_t pageNo) {
  if (FCount == 0) RaiseVOD(20165, "TSortedPageList.Delete - no elements in array!");
  const std::size_t slot = SlotOf(pageNo);
  if (!FSlots[slot].Page)
    RaiseVOD(20166, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d", pageNo,
             ItemCount());
  std::unique_ptr<TVODPage> page = TakeSlot(slot);
  Unlinked(page.get())->FParentList = nullptr;
  return page;
}

std::vector<std::unique_ptr<TVODPage>> TVODSortedPageList::ExtractFirst(int32_t count) {
  SortKeys();
  const auto n = static_cast<std::size_t>(std::clamp<int32_t>(count, 0, ItemCount()));
  std::vector<std::unique_ptr<TVODPage>> pages;
  pages.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // SlotOf is asked again for each page, because TakeSlot may shift entries. FSortedKeys is
    // untouched inside the loop, so the keys still read in order.
    pages.push_back(TakeSlot(SlotOf(FSortedKeys[i])));
    Unlinked(pages.back().get())->FParentList = nullptr;
  }
  FSortedKeys.erase(FSortedKeys.begin(), FSortedKeys.begin() + static_cast<std::ptrdiff_t>(n));
  // What remains of the keys is still complete and ascending, so no rebuild is needed.
  FSorted = true;
  return pages;
}

void TVODSortedPageList::Renumber(TVODPage* page, int32_t newPageNo) {
  if (page->FParentList != this) throw std::logic_error("the page is not in the list");
  if (Find(newPageNo) != nullptr)
    throw std::logic_error("page " + std::to_string(newPageNo) + " is already in the list");
  // TakeSlot frees a slot and lowers the count, which the insert below restores. The table
  // therefore stays at most half full without growing, and TakeSlot has already cleared FSorted.
  std::unique_ptr<TVODPage> owned = TakeSlot(SlotOf(page->FPageNo));
  // Unlinking here takes the page off the eviction chain.
  Unlinked(page)->FPageNo = newPageNo;
  TVODSlot& slot = FSlots[SlotOf(newPageNo)];
  slot.PageNo = newPageNo;
  slot.Page = std::move(owned);
  ++FCount;
}

void TVODSortedPageList::Clear() {
  // Destroying the slots destroys every owned page; the chain ends are reset without walking the
  // chain.
  FSlots.clear();
  FCount = 0;
  FShift = 32;
  FOldest = FNewest = nullptr;
  FSortedKeys.clear();
  FSorted = true;
}

TVODPage* TVODSortedPageList::Unlinked(TVODPage* page) {
  // An unstamped page is not on the chain. For a stamped one, each missing neighbour means the
  // page was at that end, so the list end moves instead of a neighbour's link.
  if (!page->FStamped) return page;
  (page->FOlder ? page->FOlder->FNewer : FOldest) = page->FNewer;
  (page->FNewer ? page->FNewer->FOlder : FNewest) = page->FOlder;
  page->FOlder = page->FNewer = nullptr;
  page->FStamped = false;
  return page;
}

void TVODSortedPageList::Stamp(TVODPage* page) {
  // Unlinking first means restamping a stamped page moves it to the newest end instead of linking
  // it twice.
  Unlinked(page)->FStamped = true;
  page->FOlder = FNewest;
  (FNewest ? FNewest->FNewer : FOldest) = page;
  FNewest = page;
}

void TVODSortedPageList::StampOldest(TVODPage* page) {
  Unlinked(page)->FStamped = true;
  // The mirror of Stamp, linking the page at the oldest end.
  page->FNewer = FOldest;
  (FOldest ? FOldest->FOlder : FNewest) = page;
  FOldest = page;
}

void TVODSortedPageList::Unstamp(TVODPage* page) {
  Unlinked(page);
}

}  // namespace vod
