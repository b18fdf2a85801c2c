#include "engine/storage/ppmd_codec.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "engine/storage/ppmd_model.h"

namespace vod {

namespace {

constexpr int kOrders[9] = {2, 3, 4, 5, 7, 8, 10, 13, 16};
constexpr int kMemoryMB[9] = {2, 3, 7, 16, 22, 25, 40, 100, 100};
constexpr uint32_t kVariantG = 'G' - 'A';

// The model of this codec was process-wide; compressions and decompressions stay serialised,
// which also bounds the model memory in use to one model.
std::mutex& ppm_lock() {
  static std::mutex lock;
  return lock;
}

TVODCodecResult failure(const char* text) {
  TVODCodecResult result;
  result.Error = text;
  return result;
}

void put_word(std::vector<uint8_t>& out, uint32_t word) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(word >> (8 * i)));
}

}  // namespace

TVODPPMPreset PPMPresetForMode(int mode) {
  const int m = std::clamp(mode, 1, 9);
  return {kOrders[m - 1], kMemoryMB[m - 1]};
}

uint32_t PPMParameterWord(const TVODPPMPreset& preset) {
  return static_cast<uint32_t>(preset.Order - 1) |
         (static_cast<uint32_t>(preset.MemoryMB - 1) << 4) | (kVariantG << 12);
}

TVODCodecResult PPMCompress(int mode, std::span<const uint8_t> input) {
  const TVODPPMPreset preset = PPMPresetForMode(mode);
  std::vector<uint8_t> out;
  out.reserve(input.size() / 2 + 64);
  put_word(out, PPMParameterWord(preset));
  try {
    std::lock_guard guard(ppm_lock());
    ppmd::Model model(preset.Order, static_cast<uint32_t>(preset.MemoryMB) << 20);
    ppmd::RangeEncoder coder(out);
    if (!model.EncodeAll(input, coder)) return failure("PPM Compression error");
  } catch (const std::bad_alloc&) {
    return failure("PPM Compression error");
  }
  return {true, std::move(out), {}};
}

TVODCodecResult PPMDecompress(std::span<const uint8_t> input, int64_t expected_size) {
  if (expected_size <= 0) return failure("PPM DecpmpressBuf: OutSize must be set");
  if (input.size() < 4) return failure("PPM Decompression error");
  const uint32_t word = uint32_t{input[0]} | (uint32_t{input[1]} << 8) |
                        (uint32_t{input[2]} << 16) | (uint32_t{input[3]} << 24);
  if (((word >> 12) & 0xF) != kVariantG) return failure("PPM Decompression error");
  const int order = static_cast<int>(word & 0xF) + 1;
  const uint32_t memory = ((word >> 4) & 0xFF) + 1;

  std::vector<uint8_t> out;
  // The claimed size is only a limit: the output grows with what really decodes.
  out.reserve(static_cast<std::size_t>(std::min<int64_t>(expected_size, 1 << 20)));
  try {
    std::lock_guard guard(ppm_lock());
    ppmd::Model model(order, memory << 20);
    ppmd::RangeDecoder coder(input.subspan(4));
    if (!model.DecodeAll(coder, static_cast<std::size_t>(expected_size), out))
      return failure("PPM Decompression error");
  } catch (const std::bad_alloc&) {
    return failure("PPM Decompression error");
  }
  return {true, std::move(out), {}};
}

}  // namespace vod
