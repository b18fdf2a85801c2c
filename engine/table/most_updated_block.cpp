/*
 * Writes and reads the MostUpdated block. The field manager first writes or consumes its autoinc
 * count and values, advancing a shared offset. The table state and the record count then follow at
 * that offset. Loading checks that eight bytes remain after the field manager's part before it
 * reads them.
 */
#include "engine/table/most_updated_block.h"

#include "engine/storage/vod_exception.h"
#include "engine/table/field_manager.h"
#include "engine/storage/byte_io.h"

namespace vod {

namespace layout = most_updated_layout;

std::vector<uint8_t> SaveMostUpdatedBlock(const TVODBaseFieldManager& fields,
                                          const TVODTableCounters& counters) {
  std::vector<uint8_t> block;
  size_t offset = 0;
  // SaveMostUpdated fills the block from the start and leaves offset at its end. With two fields
  // that is 4 + 16 = 20, so the block becomes 28 bytes.
  fields.SaveMostUpdated(block, offset);
  block.resize(offset + layout::kCountersSize);
  put_i32(block.data() + offset + layout::kTableStateOffset, counters.TableState);
  // Only the low 32 bits are stored.
  put_i32(block.data() + offset + layout::kRecordCountOffset,
          static_cast<int32_t>(counters.RecordCount));
  return block;
}

TVODTableCounters LoadMostUpdatedBlock(TVODBaseFieldManager& fields,
                                       const std::vector<uint8_t>& block) {
  size_t offset = 0;
  fields.LoadMostUpdated(block.data(), block.size(), offset);
  if (block.size() - offset < layout::kCountersSize)
    RaiseVOD(20164, "Invalid table header data");
  TVODTableCounters c;
  c.TableState = get_i32(block.data() + offset + layout::kTableStateOffset);
  // Reading the value back as unsigned keeps a stored count up to 4294967295 positive in the
  // int64.
  c.RecordCount = get_u32(block.data() + offset + layout::kRecordCountOffset);
  return c;
}

}  // namespace vod
