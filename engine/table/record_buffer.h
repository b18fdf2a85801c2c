// The record buffer: a null bitmap of ceil(n / 8) bytes (bit set = NULL, least significant bit
// first) followed by the fields in definition order without gaps. Memory and disk records
// differ only in BLOB fields (10 bytes in memory, the first 6 of them on disk).
#pragma once

#include <cstdint>
#include <vector>

namespace vod {

class TVODFieldDefs;

constexpr int32_t NullBitmapSize(int field_count) {
  return (field_count + 7) / 8;
}

inline bool IsFieldNull(const uint8_t* record, int field) {
  return (record[field / 8] & (1u << (field % 8))) != 0;
}

inline void SetFieldNull(uint8_t* record, int field, bool is_null) {
  const auto bit = static_cast<uint8_t>(1u << (field % 8));
  if (is_null)
    record[field / 8] |= bit;
  else
    record[field / 8] &= static_cast<uint8_t>(~bit);
}

// A fresh record for an insert: every field NULL, every data byte zero. The buffer holds the
// memory record size of the fields.
void InitNewRecord(const TVODFieldDefs& fields, uint8_t* memory_record);
std::vector<uint8_t> NewMemoryRecord(const TVODFieldDefs& fields);

// The disk form of a memory record (and back): the bitmap, then each field's disk data size
// copied from its memory offset to its disk offset. The target is zero-filled first.
void MemoryRecordToDisk(const TVODFieldDefs& fields, const uint8_t* memory_record,
                        uint8_t* disk_record);
void DiskRecordToMemory(const TVODFieldDefs& fields, const uint8_t* disk_record,
                        uint8_t* memory_record);

}  // namespace vod
