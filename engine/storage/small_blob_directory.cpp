/*
 * Maps the entry numbers of small-blob pages to the offset and data size of each entry. Remember
 * fills the map from a parsed page and Find looks entries up in it. Pages are found through an
 * open-addressing table in FPages, and each page owns a contiguous run of FLocations indexed by
 * entry number. Both calls first compare the generation and drop everything when it has changed.
 */
#include "engine/storage/small_blob_directory.h"

#include <algorithm>
#include <utility>

#include "engine/storage/small_blob_page.h"

namespace vod {
namespace {

// Sizes only ever double from here, so they stay powers of two, which the mask in SlotOf relies
// on.
constexpr std::size_t kFirstPageSlots = 64;

}  // namespace

void TVODSmallBlobDirectory::Align(uint64_t generation) {
  if (generation == FGeneration) return;
  Clear();
  FGeneration = generation;
}

void TVODSmallBlobDirectory::Clear() {
  std::vector<PageSlot>().swap(FPages);
  std::vector<Location>().swap(FLocations);
  FPageCount = 0;
}

TVODSmallBlobDirectory::PageSlot& TVODSmallBlobDirectory::SlotOf(int32_t pageNo) {
  const std::size_t mask = FPages.size() - 1;
  // Multiplicative hashing: bits from 32 upwards of the 64-bit product, masked to the table size.
  std::size_t i = static_cast<std::size_t>(
                      (uint64_t{static_cast<uint32_t>(pageNo)} * 0x9E3779B97F4A7C15ull) >> 32) &
                  mask;
  while (FPages[i].PageNo != -1 && FPages[i].PageNo != pageNo) i = (i + 1) & mask;
  return FPages[i];
}

void TVODSmallBlobDirectory::AddPage(const PageSlot& page) {
  // At most half full: probes stay short.
  if (2 * (FPageCount + 1) > FPages.size()) {
    std::vector<PageSlot> old =
        std::exchange(FPages, std::vector<PageSlot>(std::max(kFirstPageSlots, 2 * FPages.size())));
    // Slot positions depend on the mask, so every known page is placed again in the new table.
    for (const PageSlot& slot : old)
      if (slot.PageNo != -1) SlotOf(slot.PageNo) = slot;
  }
  SlotOf(page.PageNo) = page;
  ++FPageCount;
}

void TVODSmallBlobDirectory::Remember(int32_t pageNo, const TVODSmallBlobPage& page,
                                      uint64_t generation) {
  Align(generation);
  // SlotOf needs a non-empty table, and a page that is already known is not noted twice.
  if (pageNo < 0 || (!FPages.empty() && SlotOf(pageNo).PageNo == pageNo)) return;
  const auto& entries = page.Entries();
  uint32_t count = 0;
  // The run covers entry numbers up to the highest one: entries 0, 1 and 5 give a run of 6.
  for (const TVODSmallBlobPage::Entry& entry : entries)
    count = std::max<uint32_t>(count, entry.Header.EntryNo + 1u);
  // Entry numbers are mostly dense; a page whose numbers are scattered far is left out.
  if (count > 4 * entries.size() + 16) return;
  if (FLocations.size() + count > kMaxLocations) Clear();
  const auto first = static_cast<uint32_t>(FLocations.size());
  // Gaps keep Offset 0, which Find answers as absent; a real entry never lies at 0, because
  // entries start at offset 2 of the page data.
  FLocations.resize(FLocations.size() + count, Location{0, 0});
  for (const TVODSmallBlobPage::Entry& entry : entries)
    FLocations[first + entry.Header.EntryNo] = {static_cast<uint16_t>(entry.Offset),
                                                static_cast<uint16_t>(entry.Header.DataSize)};
  AddPage({pageNo, first, count});
}

std::optional<TVODSmallBlobDirectory::Location> TVODSmallBlobDirectory::Find(int32_t pageNo,
                                                                             uint16_t entryNo,
                                                                             uint64_t generation) {
  Align(generation);
  if (FPages.empty() || pageNo < 0) return std::nullopt;
  const PageSlot& page = SlotOf(pageNo);
  // An entry number past the page's run was never noted.
  if (page.PageNo != pageNo || entryNo >= page.Count) return std::nullopt;
  const Location at = FLocations[page.First + entryNo];
  if (at.Offset == 0) return std::nullopt;
  return at;
}

}  // namespace vod
