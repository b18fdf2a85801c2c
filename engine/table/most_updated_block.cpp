#include "engine/table/most_updated_block.h"

#include "engine/storage/vod_exception.h"
#include "engine/table/field_manager.h"
#include "engine/storage/byte_io.h"

namespace vod {

std::vector<uint8_t> SaveMostUpdatedBlock(const TVODBaseFieldManager& fields,
                                          const TVODTableCounters& counters) {
  std::vector<uint8_t> block;
  size_t offset = 0;
  fields.SaveMostUpdated(block, offset);
  block.resize(offset + 8);
  put_i32(block.data() + offset, counters.TableState);
  put_i32(block.data() + offset + 4, static_cast<int32_t>(counters.RecordCount));
  return block;
}

TVODTableCounters LoadMostUpdatedBlock(TVODBaseFieldManager& fields,
                                       const std::vector<uint8_t>& block) {
  size_t offset = 0;
  fields.LoadMostUpdated(block.data(), block.size(), offset);
  if (block.size() - offset < 8) RaiseVOD(20164, "Invalid table header data");
  TVODTableCounters c;
  c.TableState = get_i32(block.data() + offset);
  c.RecordCount = get_u32(block.data() + offset + 4);
  return c;
}

}  // namespace vod
