// A record page (page type 10): slot flags, one bit per slot, then fixed-size disk records in
// slots. The page header's ObjectID names the owning table.
#pragma once

#include <cstdint>

namespace vod {

class TVODPage;

// Records a page of that data size holds: Trunc((PageDataSize - 1) / (DiskRecordSize + 1/8));
// one bit of each record is its slot flag. 0 means the record does not fit.
int32_t MaxRecordsOnPage(int32_t pageDataSize, int32_t diskRecordBufferSize);
// Bytes of slot flags in front of the slots.
constexpr int32_t RecordFlagBytes(int32_t maxRecordsOnPage) {
  return (maxRecordsOnPage + 7) / 8;
}

// A view of a record page; the page stays pinned by its caller. Every change marks it dirty.
class TVODSmallRecordPage {
 public:
  // Refuses a geometry that would not fit the page ("Invalid number of records on page").
  TVODSmallRecordPage(TVODPage& page, int32_t recordBufferSize, int32_t maxRecordsOnPage);

  TVODPage& Page() const { return LPage; }
  int32_t MaxRecords() const { return FMaxRecordsOnPage; }

  // Slots outside the page count as free.
  bool IsUsed(int32_t slot) const;
  int32_t RecordCount() const;
  // The lowest free slot, -1 when the page is full.
  int32_t FindFreeSlot() const;
  // Used slots in slot order; -1 when there is none.
  int32_t FirstUsedSlot() const { return NextUsedSlot(-1); }
  int32_t LastUsedSlot() const { return PriorUsedSlot(FMaxRecordsOnPage); }
  int32_t NextUsedSlot(int32_t slot) const;
  int32_t PriorUsedSlot(int32_t slot) const;
  // The used slot with n used slots before it (n from 0), -1 when there are fewer.
  int32_t NthUsedSlot(int32_t n) const;
  // Used slots before the slot.
  int32_t UsedSlotsBefore(int32_t slot) const;

  const uint8_t* Record(int32_t slot) const;
  // Stores a disk record in a slot and marks it used.
  void WriteRecord(int32_t slot, const uint8_t* diskRecord);
  void ClearSlot(int32_t slot);

 private:
  uint8_t* Flags() const;

  TVODPage& LPage;
  int32_t FRecordBufferSize;
  int32_t FMaxRecordsOnPage;
  int32_t FRecordDataOffset;
};

}  // namespace vod
