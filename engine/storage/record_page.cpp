/*
 * Keeps slot bookkeeping for a page of fixed-size records. The page data starts with a bitmap of
 * slot flags, one bit per slot, low bit first in each byte, and the records follow it end to end
 * from FRecordDataOffset. Every slot query scans the bitmap through IsUsed, so each one costs time
 * linear in the slot count. Writes mark the page dirty before any byte changes.
 */
#include "engine/storage/record_page.h"

#include <bit>
#include <cstring>

#include "engine/storage/page.h"
#include "engine/storage/vod_exception.h"

namespace vod {

int32_t MaxRecordsOnPage(int32_t pageDataSize, int32_t diskRecordBufferSize) {
  // (d - 1) / (r + 1/8) computed exactly as 8(d - 1) / (8r + 1).
  if (pageDataSize < 1 || diskRecordBufferSize < 0) return 0;
  // Integer arithmetic in 64 bits gives the exact floor without floating point: data 1000 and
  // record 20 give 7992 / 161 = 49 records, which need 7 flag bytes plus 980 record bytes.
  return static_cast<int32_t>((int64_t{pageDataSize - 1} * 8) /
                              (int64_t{diskRecordBufferSize} * 8 + 1));
}

TVODSmallRecordPage::TVODSmallRecordPage(TVODPage& page, int32_t recordBufferSize,
                                         int32_t maxRecordsOnPage)
    : LPage(page),
      FRecordBufferSize(recordBufferSize),
      FMaxRecordsOnPage(maxRecordsOnPage),
      FRecordDataOffset(RecordFlagBytes(maxRecordsOnPage)) {
  // The product is taken in 64 bits so a large geometry cannot wrap around and pass the check; a
  // count of 0 passes with no flag bytes.
  if (maxRecordsOnPage < 0 || recordBufferSize < 0 ||
      FRecordDataOffset + int64_t{maxRecordsOnPage} * recordBufferSize > page.DataSize())
    RaiseVOD(20140, "Invalid number of records on page");
}

uint8_t* TVODSmallRecordPage::Flags() const {
  return LPage.Data();
}

bool TVODSmallRecordPage::IsUsed(int32_t slot) const {
  if (slot < 0 || slot >= FMaxRecordsOnPage) return false;
  // Slot s is bit s % 8 of flag byte s / 8: slot 10 is bit 2 of byte 1.
  return (Flags()[slot / 8] >> (slot % 8)) & 1;
}

int32_t TVODSmallRecordPage::RecordCount() const {
  int32_t count = 0;
  // The last flag byte can hold padding bits: with 49 slots the seven bytes carry bits 49 to 55,
  // and the loop below takes any set ones back off the count.
  for (int32_t i = 0; i < FRecordDataOffset; ++i) count += std::popcount(Flags()[i]);
  // Bits past the last slot carry no record.
  for (int32_t slot = FMaxRecordsOnPage; slot < FRecordDataOffset * 8; ++slot)
    if ((Flags()[slot / 8] >> (slot % 8)) & 1) --count;
  return count;
}

int32_t TVODSmallRecordPage::FindFreeSlot() const {
  for (int32_t slot = 0; slot < FMaxRecordsOnPage; ++slot)
    if (!IsUsed(slot)) return slot;
  return -1;
}

int32_t TVODSmallRecordPage::NextUsedSlot(int32_t slot) const {
  // A negative start begins at slot 0, which is how FirstUsedSlot passes -1.
  for (int32_t s = slot < 0 ? 0 : slot + 1; s < FMaxRecordsOnPage; ++s)
    if (IsUsed(s)) return s;
  return -1;
}

int32_t TVODSmallRecordPage::PriorUsedSlot(int32_t slot) const {
  // A start above the last slot is clamped, so LastUsedSlot's FMaxRecordsOnPage begins the search
  // at the last slot.
  for (int32_t s = (slot > FMaxRecordsOnPage ? FMaxRecordsOnPage : slot) - 1; s >= 0; --s)
    if (IsUsed(s)) return s;
  return -1;
}

int32_t TVODSmallRecordPage::NthUsedSlot(int32_t n) const {
  if (n < 0) return -1;
  for (int32_t s = 0; s < FMaxRecordsOnPage; ++s)
    if (IsUsed(s) && n-- == 0) return s;
  return -1;
}

int32_t TVODSmallRecordPage::UsedSlotsBefore(int32_t slot) const {
  int32_t count = 0;
  for (int32_t s = 0; s < slot && s < FMaxRecordsOnPage; ++s)
    if (IsUsed(s)) ++count;
  return count;
}

const uint8_t* TVODSmallRecordPage::Record(int32_t slot) const {
  // The offset is taken in 64 bits so that slot times record size cannot overflow.
  return LPage.Data() + FRecordDataOffset + int64_t{slot} * FRecordBufferSize;
}

void TVODSmallRecordPage::WriteRecord(int32_t slot, const uint8_t* diskRecord) {
  LPage.MarkDirty();
  Flags()[slot / 8] |= static_cast<uint8_t>(1u << (slot % 8));
  std::memcpy(LPage.Data() + FRecordDataOffset + int64_t{slot} * FRecordBufferSize, diskRecord,
              static_cast<std::size_t>(FRecordBufferSize));
}

void TVODSmallRecordPage::ClearSlot(int32_t slot) {
  LPage.MarkDirty();
  // Only the flag is cleared; the record bytes stay in the slot until a later write covers them.
  Flags()[slot / 8] &= static_cast<uint8_t>(~(1u << (slot % 8)));
}

}  // namespace vod
