// Where the entries of small-blob pages lie, learnt from pages read whole, so that a later value
// of such a page can be read alone instead of with its whole page. What it knows holds for one
// store generation of the page manager and is forgotten when the generation moves on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vod {

class TVODSmallBlobPage;

class TVODSmallBlobDirectory {
 public:
  struct Location {
    uint16_t Offset;    // of the entry header in the page data; 0: no such entry
    uint16_t DataSize;  // stored bytes after the header
  };

  // Entry places kept at most; past that the directory starts over.
  static constexpr std::size_t kMaxLocations = std::size_t{1} << 20;

  // Notes the entries of a clean page (as the store holds it) read under this generation.
  void Remember(int32_t pageNo, const TVODSmallBlobPage& page, uint64_t generation);
  // Where the entry lies, if its page was noted under this generation.
  std::optional<Location> Find(int32_t pageNo, uint16_t entryNo, uint64_t generation);

 private:
  // A known page: its entries' places, by entry number, from First on in FLocations.
  struct PageSlot {
    int32_t PageNo = -1;  // -1: empty
    uint32_t First = 0;
    uint32_t Count = 0;
  };

  // Forgets everything learnt under an older generation.
  void Align(uint64_t generation);
  void Clear();
  // The slot of the page, or the empty slot where it would go (open addressing, linear probing).
  PageSlot& SlotOf(int32_t pageNo);
  void AddPage(const PageSlot& page);

  // Both stay small, four bytes per entry number and twelve per page slot: a lookup touches
  // two places of memory.
  std::vector<PageSlot> FPages;
  std::size_t FPageCount = 0;
  std::vector<Location> FLocations;
  uint64_t FGeneration = 0;
};

}  // namespace vod
