/*
 * Builds fresh memory records and converts between the memory and disk layouts of a record. Both
 * layouts start with the same null bitmap, which is copied byte for byte. Each field's data is
 * then moved between the field's memory and disk offsets.
 */
#include "engine/table/record_buffer.h"

#include <cstring>

#include "engine/table/field_def.h"

namespace vod {

void InitNewRecord(const TVODFieldDefs& fields, uint8_t* memory_record) {
  const int n = fields.GetCount();
  // Zeroing the data first makes every value byte zero. The loop below then sets one null bit per
  // field; for example, 10 fields set bits 0 to 9 of the 2 bitmap bytes.
  std::memset(memory_record, 0, static_cast<size_t>(fields.GetMemoryRecordBufferSize()));
  for (int i = 0; i < n; ++i) SetFieldNull(memory_record, i, true);
}

std::vector<uint8_t> NewMemoryRecord(const TVODFieldDefs& fields) {
  std::vector<uint8_t> record(static_cast<size_t>(fields.GetMemoryRecordBufferSize()));
  InitNewRecord(fields, record.data());
  return record;
}

void MemoryRecordToDisk(const TVODFieldDefs& fields, const uint8_t* memory_record,
                        uint8_t* disk_record) {
  std::memset(disk_record, 0, static_cast<size_t>(fields.GetDiskRecordBufferSize()));
  // The bitmap is the same size in both layouts, so it is copied unchanged.
  std::memcpy(disk_record, memory_record, static_cast<size_t>(NullBitmapSize(fields.GetCount())));
  for (int i = 0; i < fields.GetCount(); ++i) {
    const TVODFieldDef* f = fields.GetFieldDef(i);
    std::memcpy(disk_record + f->DiskOffset(), memory_record + f->MemoryOffset(),
                static_cast<size_t>(f->DiskDataSize()));
  }
}

void DiskRecordToMemory(const TVODFieldDefs& fields, const uint8_t* disk_record,
                        uint8_t* memory_record) {
  std::memset(memory_record, 0, static_cast<size_t>(fields.GetMemoryRecordBufferSize()));
  std::memcpy(memory_record, disk_record, static_cast<size_t>(NullBitmapSize(fields.GetCount())));
  for (int i = 0; i < fields.GetCount(); ++i) {
    const TVODFieldDef* f = fields.GetFieldDef(i);
    std::memcpy(memory_record + f->MemoryOffset(), disk_record + f->DiskOffset(),
                static_cast<size_t>(f->DiskDataSize()));
  }
}

}  // namespace vod
