// zlib glue: one zlib-framed deflate stream per buffer.
#pragma once

#include <cstdint>
#include <span>

#include "engine/storage/codec_types.h"

namespace vod {

// Deflate at the given level, window bits 15, memory level 8, default strategy.
TVODCodecResult ZlibCompress(int level, std::span<const uint8_t> input);
TVODCodecResult ZlibDecompress(std::span<const uint8_t> input, int64_t expected_size);

}  // namespace vod
