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
    uint16_t Offset;    // of the entry header in the page data
    uint16_t DataSize;  // stored bytes after the header
  };

  // Entries known at most; past that the directory starts over.
  static constexpr std::size_t kMaxEntries = std::size_t{1} << 18;

  // Notes the entries of a clean page (as the store holds it) read under this generation.
  void Remember(int32_t pageNo, const TVODSmallBlobPage& page, uint64_t generation);
  // Where the entry lies, if its page was noted under this generation.
  std::optional<Location> Find(int32_t pageNo, uint16_t entryNo, uint64_t generation);

 private:
  // One entry per slot of an open-addressing table (linear probing, never a deletion): a lookup
  // touches one place of memory instead of a chain of nodes.
  struct Slot {
    int32_t PageNo = -1;  // -1: empty
    uint16_t EntryNo = 0;
    Location At{};
  };

  // Forgets everything learnt under an older generation.
  void Align(uint64_t generation);
  void Clear();
  std::size_t Home(int32_t pageNo, uint16_t entryNo) const;
  void Insert(int32_t pageNo, uint16_t entryNo, Location at);

  std::vector<Slot> FSlots;
  std::size_t FCount = 0;
  uint64_t FGeneration = 0;
};

}  // namespace vod
