// bzip2 glue: one bzip2 stream per buffer.
#pragma once

#include <cstdint>
#include <span>

#include "engine/storage/codec_types.h"

namespace vod {

// block_size is in units of 100000 bytes (1 to 9); verbosity 0, work factor 0.
TVODCodecResult Bzip2Compress(int block_size, std::span<const uint8_t> input);
// Without the small-memory option.
TVODCodecResult Bzip2Decompress(std::span<const uint8_t> input, int64_t expected_size);

}  // namespace vod
