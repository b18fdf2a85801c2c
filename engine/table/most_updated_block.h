// The MostUpdated block of a table: the counters that change with every write (the last value
// of each field's autoinc, the table state and the record count), kept apart from the metadata
// so a post rewrites only these few bytes. Little-endian and packed, n = number of values:
//
//   offset  size  field         meaning
//        0     4  n             number of last autoinc values that follow
//        4    8n  LastAutoInc   int64 per field, in field order
//   4 + 8n     4  TableState
//   8 + 8n     4  RecordCount   the low 32 bits of the record count
//  12 + 8n        end
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vod {

namespace most_updated_layout {
inline constexpr std::size_t kCountOffset = 0;
inline constexpr std::size_t kCountSize = 4;
inline constexpr std::size_t kValuesOffset = kCountOffset + kCountSize;
inline constexpr std::size_t kValueSize = 8;
// Offsets of the counters, relative to the end of the values.
inline constexpr std::size_t kTableStateOffset = 0;
inline constexpr std::size_t kRecordCountOffset = kTableStateOffset + 4;
inline constexpr std::size_t kCountersSize = kRecordCountOffset + 4;

// Where the counters start in a block of value_count values.
constexpr std::size_t counters_offset(std::size_t value_count) {
  return kValuesOffset + kValueSize * value_count;
}
}  // namespace most_updated_layout

class TVODBaseFieldManager;

struct TVODTableCounters {
  int32_t TableState = 0;
  int64_t RecordCount = 0;
};

std::vector<uint8_t> SaveMostUpdatedBlock(const TVODBaseFieldManager& fields,
                                          const TVODTableCounters& counters);
// Raises "Invalid table header data" (20164) for a block too short for its content.
TVODTableCounters LoadMostUpdatedBlock(TVODBaseFieldManager& fields,
                                       const std::vector<uint8_t>& block);

}  // namespace vod
