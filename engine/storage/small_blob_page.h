// A small-blob page (page type 11) shared by many values of one table: an entry count, then
// the entries (header and data) packed in insertion order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/storage/blob_entry.h"

namespace vod {

class TVODPage;

// A view of a pinned small-blob page. Its entries are checked against the page when the view
// is made, so a damaged page is refused before any entry is used.
class TVODSmallBlobPage {
 public:
  struct Entry {
    TVODBlobEntryHeader Header;
    int32_t Offset;  // of the entry header in the page data
  };

  explicit TVODSmallBlobPage(TVODPage& page);

  // Makes a fresh page an empty small-blob page.
  static void InitPage(TVODPage& page);

  const std::vector<Entry>& Entries() const { return FEntries; }
  int32_t EntryCount() const { return static_cast<int32_t>(FEntries.size()); }
  // Where the next entry would start.
  int32_t EndOffset() const { return FEndOffset; }
  // Position of the entry with that number, -1 when none has it.
  int FindEntry(uint16_t entryNo) const;
  // The stored value of the entry at a position.
  TVODStoredBlob ReadEntry(int index) const;
  // The number a new entry gets: the smallest free one from the entry count upwards.
  uint16_t NewEntryNumber() const;
  // Appends an entry; the caller made sure it fits. Answers its number.
  uint16_t AddEntry(int32_t numBlocks, int64_t uncompressedSize, std::span<const uint8_t> data);
  // Removes the entry at a position; the following entries move down over it.
  void RemoveEntry(int index);

 private:
  void Parse();

  TVODPage& LPage;
  std::vector<Entry> FEntries;
  int32_t FEndOffset = 2;
};

}  // namespace vod
