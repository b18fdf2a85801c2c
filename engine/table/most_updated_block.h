// The MostUpdated block of a table: int32 n, n int64 last autoinc values (one per field),
// int32 table state, int32 record count (the low 32 bits). 4 + 8n + 8 bytes, little-endian.
#pragma once

#include <cstdint>
#include <vector>

namespace vod {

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
