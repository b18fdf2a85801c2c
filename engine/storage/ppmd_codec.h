// The PPM codec as the compression dispatch uses it: presets by mode, the 4-byte parameter
// word in front of the coded bytes, and one process-wide lock around the model.
#pragma once

#include <cstdint>
#include <span>

#include "engine/storage/codec_types.h"

namespace vod {

struct TVODPPMPreset {
  int Order;
  int MemoryMB;
};

// Mode clamped to 1..9 (0 and below give 1).
TVODPPMPreset PPMPresetForMode(int mode);

// The parameter word: bits 0-3 order - 1, bits 4-11 memory in MiB - 1, bits 12-15 the
// variant counted from 'A' (6, 'G'), upper 16 bits zero.
uint32_t PPMParameterWord(const TVODPPMPreset& preset);

TVODCodecResult PPMCompress(int mode, std::span<const uint8_t> input);
// Order and memory come from the parameter word; any variant but 'G' is refused.
TVODCodecResult PPMDecompress(std::span<const uint8_t> input, int64_t expected_size);

}  // namespace vod
