// Compression dispatch shared by compressed blob blocks and the compressed internal files:
// algorithm identifiers, their names, and buffer-to-buffer compression through zlib, bzip2
// or the PPM codec.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/storage/codec_types.h"

namespace vod {

// "NONE", "ZLIB", "BZIP", "PPM"; an unknown value gives "NONE".
std::string_view CompressionAlgorithmName(TVODCompressionAlgorithm algorithm);
// Matches the name in upper case; an unknown name means acaNone.
TVODCompressionAlgorithm CompressionAlgorithmFromName(std::string_view name);

// Compresses input with the algorithm and its mode (zlib level, bzip2 block size in units of
// 100000 bytes, PPM preset). acaNone, an empty input or an empty output is a failure.
TVODCodecResult CompressBuffer(TVODCompressionAlgorithm algorithm, int mode,
                               std::span<const uint8_t> input);

// Decompresses input expecting expected_size bytes. The output never grows past what the data
// really decodes to, and data that decodes to more than expected_size is a failure; data that
// ends early gives a shorter output, which the caller compares with what it expected.
TVODCodecResult DecompressBuffer(TVODCompressionAlgorithm algorithm, std::span<const uint8_t> input,
                                 int64_t expected_size);

}  // namespace vod
